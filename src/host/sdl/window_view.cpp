// The game's window: the screen scaled to 4:3 with black bars, a new frame shown only when the picture changed.
#include "host/sdl/window_view.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace rebote {

namespace {

constexpr const char* WINDOW_TITLE = "Rebote";
constexpr int DEFAULT_REFRESH_HZ = 60;
constexpr int LOWEST_REFRESH_HZ = 30;
constexpr int HIGHEST_REFRESH_HZ = 240;
constexpr int BYTES_PER_PIXEL = 4;
constexpr uint32_t BLACK = 0x000000;

}  // namespace

WindowView::~WindowView() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

bool WindowView::open(int scale, bool fullscreen, std::string& error) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             UNSCALED_WINDOW_WIDTH * scale, UNSCALED_WINDOW_HEIGHT * scale, flags);
  if (window_ == nullptr) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, UNSCALED_WINDOW_WIDTH, UNSCALED_WINDOW_HEIGHT);
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  find_frame_interval();
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

// A new frame at most once per refresh of the screen the window is on.
void WindowView::find_frame_interval() {
  int refresh_hz = DEFAULT_REFRESH_HZ;
  SDL_DisplayMode mode;
  const int display_index = SDL_GetWindowDisplayIndex(window_);
  if (display_index >= 0 && SDL_GetDesktopDisplayMode(display_index, &mode) == 0 && mode.refresh_rate > 0) {
    refresh_hz = std::clamp(mode.refresh_rate, LOWEST_REFRESH_HZ, HIGHEST_REFRESH_HZ);
  }
  frame_interval_ = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / refresh_hz;
}

void WindowView::toggle_fullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redraw_needed_ = true;
}

bool WindowView::blink_visible(const Display& display, uint64_t now_clocks) {
  return display.mode() != 0 || (now_clocks / BLINK_PHASE_CLOCKS) % 2 == 0;
}

bool WindowView::same_as_shown(const Display& display, uint64_t now_clocks) const {
  return display.adapter_mode() == shown_.adapter && display.width() == shown_.width &&
         blink_visible(display, now_clocks) == shown_.blink_visible && display.memory().video == shown_.video;
}

void WindowView::remember_shown(const Display& display, uint64_t now_clocks) {
  shown_.video = display.memory().video;
  shown_.adapter = display.adapter_mode();
  shown_.width = display.width();
  shown_.blink_visible = blink_visible(display, now_clocks);
}

bool WindowView::show(const Display& display, uint64_t now_clocks, Clock::time_point now) {
  if (anything_shown_ && now - last_checked_ < frame_interval_) return false;
  last_checked_ = now;
  if (anything_shown_ && !redraw_needed_ && same_as_shown(display, now_clocks)) return false;
  render_frame(display, now_clocks, frame_);
  if (!prepare_texture(frame_.width)) return false;
  remember_shown(display, now_clocks);
  present();
  anything_shown_ = true;
  redraw_needed_ = false;
  if (!picture_shown_) {
    picture_shown_ = std::any_of(frame_.pixels.begin(), frame_.pixels.end(), [](uint32_t p) { return p != BLACK; });
  }
  return true;
}

bool WindowView::prepare_texture(int width) {
  if (texture_ != nullptr && texture_width_ == width) return true;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, SCREEN_HEIGHT_PIXELS);
  texture_width_ = texture_ != nullptr ? width : 0;
  if (texture_ != nullptr) SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  return texture_ != nullptr;
}

void WindowView::present() {
  SDL_UpdateTexture(texture_, nullptr, frame_.pixels.data(), frame_.width * BYTES_PER_PIXEL);
  int output_width = 0;
  int output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
  const PictureArea area = letterbox(output_width, output_height);
  const SDL_Rect target{area.x, area.y, area.width, area.height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

}  // namespace rebote
