// The game's window: the screen scaled to its shape with black bars, sharp or nearest, a new frame shown only
// when the picture changed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "host/window/window_layout.h"
#include "session/options.h"
#include "io/frame.h"
#include "platform/display.h"
#include "platform/memory.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace rebote {

// Sharp: whole-number blow-up with hard edges, then a smooth fit; nearest: hard edges all the way.
enum class Filter { Sharp, Nearest };

struct ViewOptions {
  int scale = DEFAULT_WINDOW_SCALE;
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

  // Opens the window, `options.scale` times the unscaled size; on failure `error` says why.
  bool open(const ViewOptions& options, std::string& error);
  void toggle_fullscreen();
  // The window was uncovered or resized: draw it again at the next chance.
  void redraw_needed() { redraw_needed_ = true; }
  // Shows the display as it is at now_clocks if its picture changed since the
  // last frame shown and the screen can show a new frame by now. True when a frame was shown.
  bool show(const Display& display, uint64_t now_clocks, Clock::time_point now);
  // True once a frame with something other than black on it has been shown.
  bool picture_shown() const { return picture_shown_; }

 private:
  struct PictureState {
    std::array<uint8_t, VIDEO_MEMORY_BYTES> video{};
    AdapterMode adapter = AdapterMode::Text80;
    int width = 0;
    bool blink_visible = true;
  };

  bool create_renderer();
  static bool blink_visible(const Display& display, uint64_t now_clocks);
  bool same_as_shown(const Display& display, uint64_t now_clocks) const;
  void remember_shown(const Display& display, uint64_t now_clocks);
  void find_frame_interval();
  bool prepare_texture(int width);
  PictureArea picture_area(int output_width, int output_height) const;
  SDL_Texture* sharpened(const PictureArea& area);
  void present();

  ViewOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* sharp_texture_ = nullptr;  // the frame blown up by whole numbers, for the smooth fit
  ScaleFactors sharp_factors_;
  int texture_width_ = 0;
  int most_texture_side_ = 0;
  bool targets_work_ = false;
  Frame frame_;
  PictureState shown_;
  bool anything_shown_ = false;
  bool redraw_needed_ = true;
  bool picture_shown_ = false;
  Clock::duration frame_interval_{};
  Clock::time_point last_checked_{};
};

}  // namespace rebote
