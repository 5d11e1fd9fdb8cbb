// The game's window: the screen scaled to its shape with black bars, sharp or nearest, a new frame shown only
// when the picture changed, and then only its changed rows converted and uploaded.
#pragma once

#include <SDL_rect.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/live/notice_picture.h"
#include "host/live/picture_scaler.h"
#include "host/live/shown_picture.h"
#include "host/live/window_layout.h"
#include "media/frame.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "session/options.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace rebote {

// Sharp: whole-number blow-up with hard edges, then a smooth fit (in one pass of the renderer); nearest: hard
// edges all the way.
enum class Filter { Sharp, Nearest };

struct ViewOptions {
  int scale = 0;  // times the unscaled size; 0: as large as fits the screen
  bool fullscreen = false;
  Aspect aspect = Aspect::FourThree;
  bool integer_scale = false;
  Filter filter = Filter::Sharp;
  bool vsync = true;
};

class WindowView {
 public:
  using Clock = std::chrono::steady_clock;

  WindowView() = default;
  WindowView(const WindowView&) = delete;
  WindowView& operator=(const WindowView&) = delete;
  ~WindowView();

  // The name the desktop knows the game by (its window class): set before SDL starts its video.
  static void name_the_program();
  // Opens the window as large as fits the screen, or `options.scale` times the unscaled size (made smaller, in
  // a line on stderr, when that does not fit); on failure `error` says why.
  bool open(const ViewOptions& options, std::string& error);
  void toggle_fullscreen();
  bool fullscreen() const;
  // The window was uncovered or resized: draw it again at the next chance.
  void redraw_needed() { redraw_needed_ = true; }
  // Shows the display as it is at now_clocks if its picture changed since the
  // last frame shown and the screen can show a new frame by now. True when a frame was shown.
  bool show(const Display& display, uint64_t now_clocks, Clock::time_point now);
  // Says `text` until `until`: after the game's name in the title bar, and on the window itself, over the
  // picture's edge or in a black bar (never in the game's frame, which screenshots take).
  void say(const std::string& text, Clock::time_point until);
  // True once a frame with something other than black on it has been shown.
  bool picture_shown() const { return picture_shown_; }

 private:
  // How the picture reaches the window: a renderer of SDL's (its index, -1 for none) or the window's own pixels,
  // and the flags the window needs for it.
  struct DrawingPlan {
    int driver = -1;
    uint32_t window_flags = 0;
    bool renderer_forced = false;  // a renderer even when it draws on the CPU
  };
  static DrawingPlan plan_drawing();
  static int first_render_driver();
  bool make_window(DrawingPlan& plan, const SDL_Rect& usable, const StartingSize& size);
  bool create_renderer(const DrawingPlan& plan);
  bool software_renderer() const;
  bool show_on_surface();
  void find_frame_interval();
  ScaleFactors texture_factors(const PictureArea& area) const;
  bool prepare_texture(const ScaleFactors& factors);
  void upload(const RowSpan& rows);
  PictureArea picture_area(int output_width, int output_height) const;
  StartingSize fit_in(const SDL_Rect& usable, const StartingSize& size);
  void place_inside(int x, int y);
  void present(const PictureArea& area, bool notice);
  void restore_title(Clock::time_point now);
  // The notice said, drawn for an output of this size, and its place there; false when none is said.
  bool prepare_notice(int output_width, int output_height, const PictureArea& picture);
  void present_notice();
  SDL_Rect draw_notice_on(uint32_t* pixels, int pitch);

  ViewOptions options_;
  SDL_Window* window_ = nullptr;
  StartingSize windowed_size_;    // the size the window opened at, before any frame
  bool windowed_fitted_ = false;  // it has been fitted with its frame once
  SDL_Renderer* renderer_ = nullptr;
  // Where the picture goes: a renderer's texture (blown up by texture_factors_ for the sharp filter), or, when
  // the renderer would do the drawing on the CPU anyway, straight into the window's own pixels.
  SDL_Texture* texture_ = nullptr;
  bool on_surface_ = false;
  PictureScaler scaler_;
  int surface_width_ = 0;
  int surface_height_ = 0;
  std::vector<SDL_Rect> surface_rects_;
  ScaleFactors texture_factors_;
  int texture_width_ = 0;
  int most_texture_side_ = 0;
  Frame frame_;                   // the picture as last shown, unscaled
  std::vector<uint32_t> scaled_;  // rows on their way into the texture, blown up
  std::vector<RowSpan> changed_;
  ShownPicture shown_;
  bool redraw_needed_ = true;
  bool picture_shown_ = false;
  Clock::duration frame_interval_{};
  Clock::time_point last_checked_{};
  bool title_changed_ = false;
  Clock::time_point title_until_{};
  std::string notice_text_;  // empty: no notice
  NoticePicture notice_;     // drawn for notice_width_ characters at most
  int notice_most_ = 0;
  int notice_scale_ = 1;
  PictureArea notice_place_;
  SDL_Texture* notice_texture_ = nullptr;
};

}  // namespace rebote
