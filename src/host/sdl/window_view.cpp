// The game's window: the screen scaled to its shape with black bars, sharp or nearest, a new frame shown only
// when the picture changed.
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
constexpr int FALLBACK_TEXTURE_SIDE = 4096;  // every renderer takes textures this large

}  // namespace

WindowView::~WindowView() {
  if (sharp_texture_ != nullptr) SDL_DestroyTexture(sharp_texture_);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

bool WindowView::open(const ViewOptions& options, std::string& error) {
  options_ = options;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             UNSCALED_WINDOW_WIDTH * options.scale, UNSCALED_WINDOW_HEIGHT * options.scale, flags);
  if (window_ == nullptr) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, UNSCALED_WINDOW_WIDTH, UNSCALED_WINDOW_HEIGHT);
  if (!create_renderer()) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  find_frame_interval();
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

// The best renderer there is, with vsync if asked for, else SDL's software one.
bool WindowView::create_renderer() {
  const Uint32 vsync = options_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer_ = SDL_CreateRenderer(window_, -1, vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) return false;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    targets_work_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    most_texture_side_ = std::min(info.max_texture_width, info.max_texture_height);
  }
  if (most_texture_side_ <= 0) most_texture_side_ = FALLBACK_TEXTURE_SIDE;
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

PictureArea WindowView::picture_area(int output_width, int output_height) const {
  const int frame_width = frame_.width;
  const int frame_height = SCREEN_HEIGHT_PIXELS;
  if (options_.integer_scale) {
    const ScaleFactors factors = integer_factors(output_width, output_height, frame_width, frame_height,
                                                 options_.aspect);
    if (factors.across != 0) return integer_area(output_width, output_height, frame_width, frame_height, factors);
  }
  return fit_area(output_width, output_height, frame_width, frame_height, options_.aspect);
}

// The frame blown up by whole numbers just past the area, hard-edged, in a texture that is then drawn smoothly;
// nullptr when the renderer cannot draw into textures.
SDL_Texture* WindowView::sharpened(const PictureArea& area) {
  if (!targets_work_) return nullptr;
  ScaleFactors factors = sharp_prescale(area, frame_.width, SCREEN_HEIGHT_PIXELS);
  factors.across = std::min(factors.across, std::max(1, most_texture_side_ / frame_.width));
  factors.down = std::min(factors.down, std::max(1, most_texture_side_ / SCREEN_HEIGHT_PIXELS));
  const int width = frame_.width * factors.across;
  const int height = SCREEN_HEIGHT_PIXELS * factors.down;
  int shown_width = 0;
  int shown_height = 0;
  if (sharp_texture_ != nullptr) SDL_QueryTexture(sharp_texture_, nullptr, nullptr, &shown_width, &shown_height);
  if (sharp_texture_ == nullptr || shown_width != width || shown_height != height) {
    if (sharp_texture_ != nullptr) SDL_DestroyTexture(sharp_texture_);
    sharp_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (sharp_texture_ == nullptr) return nullptr;
    SDL_SetTextureScaleMode(sharp_texture_, SDL_ScaleModeLinear);
  }
  if (SDL_SetRenderTarget(renderer_, sharp_texture_) != 0) return nullptr;
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, nullptr);
  return sharp_texture_;
}

void WindowView::present() {
  SDL_UpdateTexture(texture_, nullptr, frame_.pixels.data(), frame_.width * BYTES_PER_PIXEL);
  int output_width = 0;
  int output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);  // the drawable's pixels, HiDPI or not
  const PictureArea area = picture_area(output_width, output_height);
  const SDL_Rect target{area.x, area.y, area.width, area.height};
  SDL_Texture* source = options_.filter == Filter::Sharp ? sharpened(area) : nullptr;
  if (source == nullptr) source = texture_;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, source, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

}  // namespace rebote
