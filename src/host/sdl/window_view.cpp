// The game's window: the screen scaled to its shape with black bars, sharp or nearest, a new frame shown only
// when the picture changed.
#include "host/sdl/window_view.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host/sdl/window_icon.h"

namespace rebote {

namespace {

constexpr const char* WINDOW_TITLE = "Rebote";
// The desktop entry's name: docks match the window to its entry, and so to its icon, by this class.
constexpr const char* APP_ID = "io.github.rebote.Rebote";
constexpr int DEFAULT_REFRESH_HZ = 60;
constexpr int LOWEST_REFRESH_HZ = 30;
constexpr int HIGHEST_REFRESH_HZ = 240;
constexpr int BYTES_PER_PIXEL = 4;
constexpr uint32_t BLACK = 0x000000;
constexpr int FALLBACK_TEXTURE_SIDE = 4096;  // every renderer takes textures this large

// The part of the first display that windows may take (without panels and docks); zero when unknown.
SDL_Rect usable_area() {
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return SDL_Rect{0, 0, 0, 0};
  return usable;
}

// The size asked for did not fit: one line says what the window is instead.
void say_reduced(int asked_scale, const StartingSize& size, const SDL_Rect& usable) {
  std::cerr << "rebote: --scale " << asked_scale << " does not fit the screen's " << usable.w << "x" << usable.h
            << " for windows; the window opens at --scale " << size.scale << " (" << size.width << "x"
            << size.height << ")\n";
}

}  // namespace

WindowView::~WindowView() {
  if (sharp_texture_ != nullptr) SDL_DestroyTexture(sharp_texture_);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

void WindowView::name_the_program() {
  SDL_SetHint(SDL_HINT_APP_NAME, APP_ID);
  constexpr bool KEEP_THE_USERS = false;  // a class the user set stays
  setenv("SDL_VIDEO_X11_WMCLASS", APP_ID, KEEP_THE_USERS);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", APP_ID, KEEP_THE_USERS);
}

bool WindowView::open(const ViewOptions& options, std::string& error) {
  options_ = options;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const SDL_Rect usable = usable_area();
  const StartingSize size = starting_size(usable.w, usable.h, options.scale, options.integer_scale);
  const bool placed = usable.w > 0;
  window_ = SDL_CreateWindow(WINDOW_TITLE, placed ? usable.x + (usable.w - size.width) / 2 : SDL_WINDOWPOS_CENTERED,
                             placed ? usable.y + (usable.h - size.height) / 2 : SDL_WINDOWPOS_CENTERED, size.width,
                             size.height, flags);
  if (window_ == nullptr) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, UNSCALED_WINDOW_WIDTH, UNSCALED_WINDOW_HEIGHT);
  set_window_icon(window_);
  StartingSize shown = size;
  if (!options.fullscreen) shown = fit_in(usable, size);
  if (shown.reduced) say_reduced(options.scale, shown, usable);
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

// With its frame (title bar, borders) the window must still fit the usable area: once the window manager has
// framed it, a window that reaches past that area is made smaller and centred again.
StartingSize WindowView::fit_in(const SDL_Rect& usable, const StartingSize& size) {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  if (usable.w <= 0 || SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return size;
  if (size.width + left + right <= usable.w && size.height + top + bottom <= usable.h) return size;
  const StartingSize fitted =
      starting_size(usable.w - left - right, usable.h - top - bottom, options_.scale, options_.integer_scale);
  SDL_SetWindowSize(window_, fitted.width, fitted.height);
  SDL_SetWindowPosition(window_, usable.x + left + (usable.w - left - right - fitted.width) / 2,
                        usable.y + top + (usable.h - top - bottom - fitted.height) / 2);
  return fitted;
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
