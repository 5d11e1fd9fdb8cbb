// The game's window: the screen scaled to its shape with black bars, sharp or nearest, a new frame shown only
// when the picture changed, and then only its changed rows converted and uploaded.
#include "host/sdl/window_view.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <string_view>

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
constexpr const char* DRAW_VARIABLE = "REBOTE_DRAW";
// SDL's renderers that draw through OpenGL, and so need a window made for OpenGL.
constexpr std::string_view OPENGL_DRIVER = "opengl";
constexpr std::string_view OPENGL_ES2_DRIVER = "opengles2";
constexpr std::string_view OPENGL_ES_DRIVER = "opengles";
// The versions of OpenGL ES those two renderers ask for.
constexpr int ES2_MAJOR = 2;
constexpr int ES2_MINOR = 0;
constexpr int ES_MAJOR = 1;
constexpr int ES_MINOR = 1;
// A window manager frames a new window shortly after it is shown: its borders are waited for this long at most,
// looked for this often.
constexpr Uint32 FRAME_WAIT_MS = 250;
constexpr Uint32 FRAME_LOOK_MS = 10;
constexpr Uint32 SETTLE_MS = 100;
constexpr int NOTICE_GLYPH_PIXELS = 8;  // the font's cell, across
constexpr int NOTICE_EDGE_PIXELS = 16;  // the room a notice leaves at the window's sides
constexpr unsigned int GL_RENDERER_NAME = 0x1F01;  // glGetString's GL_RENDERER
constexpr std::array<std::string_view, 4> SOFTWARE_RASTERIZERS = {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"};

// The part of the first display that windows may take (without panels and docks); zero when unknown.
SDL_Rect usable_area() {
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return SDL_Rect{0, 0, 0, 0};
  return usable;
}

// The size asked for did not fit: one line says what the window is instead.
void say_reduced(int asked_scale, const StartingSize& size, const SDL_Rect& usable) {
  std::cerr << "rebote: --scale " << asked_scale << " does not fit the screen's " << usable.w << "x" << usable.h
            << " for windows; the window opens at --scale " << size.scale << " (" << size.width << "x" << size.height
            << ")\n";
}

// The borders the window manager gave the window (title bar, edges), once it has; false when they cannot be known.
bool frame_borders(SDL_Window* window, int& top, int& left, int& bottom, int& right) {
  const Uint32 started = SDL_GetTicks();
  for (;;) {
    SDL_PumpEvents();  // the window manager's word on the frame comes as an event; the events stay queued
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return false;
    if (top + left + bottom + right > 0 || SDL_GetTicks() - started >= FRAME_WAIT_MS) return true;
    SDL_Delay(FRAME_LOOK_MS);
  }
}

// Lets the window manager finish what it does with the window, its events taken in (and left queued).
void settle() {
  const Uint32 started = SDL_GetTicks();
  while (SDL_GetTicks() - started < SETTLE_MS) {
    SDL_PumpEvents();
    SDL_Delay(FRAME_LOOK_MS);
  }
}

}  // namespace

WindowView::~WindowView() {
  if (notice_texture_ != nullptr) SDL_DestroyTexture(notice_texture_);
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
  // The window's own pixels are the window's: SDL must not put a renderer of its own behind them (that would
  // remake the window for OpenGL).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  DrawingPlan plan = plan_drawing();
  const SDL_Rect usable = usable_area();
  const StartingSize size = starting_size(usable.w, usable.h, options.scale, options.integer_scale);
  if (!make_window(plan, usable, size)) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, UNSCALED_WINDOW_WIDTH, UNSCALED_WINDOW_HEIGHT);
  set_window_icon(window_);
  if (!create_renderer(plan)) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  SDL_ShowWindow(window_);  // only now, with the way it is drawn settled for good
  StartingSize shown = size;
  windowed_size_ = size;
  windowed_fitted_ = !options.fullscreen;
  if (!options.fullscreen) shown = fit_in(usable, size);
  if (shown.reduced) say_reduced(options.scale, shown, usable);
  find_frame_interval();
  if (on_surface_) return true;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

// How the picture will reach the window, settled before the window is made: a renderer that needs OpenGL needs
// a window made for it, and SDL would otherwise destroy the window and make it again when the renderer comes.
// REBOTE_DRAW=renderer or =surface chooses one way regardless (to measure them).
WindowView::DrawingPlan WindowView::plan_drawing() {
  const char* forced = std::getenv(DRAW_VARIABLE);
  const std::string_view way = forced != nullptr ? forced : "";
  DrawingPlan plan;
  plan.renderer_forced = way == "renderer";
  if (way == "surface") return plan;
  plan.driver = first_render_driver();
  SDL_RendererInfo info;
  if (plan.driver < 0 || SDL_GetRenderDriverInfo(plan.driver, &info) != 0 || info.name == nullptr) return plan;
  const std::string_view name = info.name;
  if (name == OPENGL_DRIVER) {
    plan.window_flags = SDL_WINDOW_OPENGL;
  } else if (name == OPENGL_ES2_DRIVER || name == OPENGL_ES_DRIVER) {
    // The context those renderers ask for, so that the window is made with a visual that suits it.
    const bool es2 = name == OPENGL_ES2_DRIVER;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, es2 ? ES2_MAJOR : ES_MAJOR);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es2 ? ES2_MINOR : ES_MINOR);
    plan.window_flags = SDL_WINDOW_OPENGL;
  }
  return plan;
}

// The renderer SDL would try first: the one SDL_RENDER_DRIVER names, else the first of SDL's list (its best).
int WindowView::first_render_driver() {
  const int count = SDL_GetNumRenderDrivers();
  const char* hinted = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (hinted != nullptr && *hinted != '\0') {
    for (int index = 0; index < count; ++index) {
      SDL_RendererInfo info;
      if (SDL_GetRenderDriverInfo(index, &info) == 0 && info.name != nullptr && SDL_strcasecmp(info.name, hinted) == 0)
        return index;
    }
  }
  return count > 0 ? 0 : -1;
}

// The window, hidden until it can be drawn in, centred in the usable area. Where OpenGL cannot be had the window
// is made without it (nothing was made yet: SDL loads OpenGL before it makes the window), and drawn on the CPU.
bool WindowView::make_window(DrawingPlan& plan, const SDL_Rect& usable, const StartingSize& size) {
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const bool placed = usable.w > 0;
  const int x = placed ? usable.x + (usable.w - size.width) / 2 : SDL_WINDOWPOS_CENTERED;
  const int y = placed ? usable.y + (usable.h - size.height) / 2 : SDL_WINDOWPOS_CENTERED;
  window_ = SDL_CreateWindow(WINDOW_TITLE, x, y, size.width, size.height, flags | plan.window_flags);
  if (window_ == nullptr && plan.window_flags != 0) {
    plan.window_flags = 0;
    plan.driver = -1;
    window_ = SDL_CreateWindow(WINDOW_TITLE, x, y, size.width, size.height, flags);
  }
  return window_ != nullptr;
}

// With its frame (title bar, borders) the window must still fit the usable area: once the window manager has
// framed it, a window that reaches past that area is made smaller and centred again.
StartingSize WindowView::fit_in(const SDL_Rect& usable, const StartingSize& size) {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  if (usable.w <= 0 || !frame_borders(window_, top, left, bottom, right)) return size;
  if (top + left + bottom + right == 0) return size;  // no frame: the window is where it was put
  StartingSize fitted = size;
  if (size.width + left + right > usable.w || size.height + top + bottom > usable.h) {
    fitted = starting_size(usable.w - left - right, usable.h - top - bottom, options_.scale, options_.integer_scale);
    SDL_SetWindowSize(window_, fitted.width, fitted.height);
  }
  place_inside(usable.x + left + (usable.w - left - right - fitted.width) / 2,
               usable.y + top + (usable.h - top - bottom - fitted.height) / 2);
  return fitted;
}

// Moves the window so that its inside is at x, y. Whether a move names the inside or the frame depends on the
// window manager and on what SDL knows of the frame by then, so the place reached is checked and, where it is
// off, the move is made again by the difference.
void WindowView::place_inside(int x, int y) {
  settle();  // a move sent while the window manager still frames and sizes the window is lost
  SDL_SetWindowPosition(window_, x, y);
  settle();  // and it is sent on only as events are taken
  int reached_x = x;
  int reached_y = y;
  SDL_GetWindowPosition(window_, &reached_x, &reached_y);
  if (reached_x == x && reached_y == y) return;
  SDL_SetWindowPosition(window_, x + (x - reached_x), y + (y - reached_y));
  settle();
}

// The planned renderer, with vsync if asked for. A renderer that draws on the CPU (SDL's own, or OpenGL by a
// software rasterizer) redraws the whole window for every frame; then the window's own pixels are drawn instead,
// only the rows that changed, and only those are sent to the screen. SDL's software renderer is the last resort.
bool WindowView::create_renderer(const DrawingPlan& plan) {
  const Uint32 vsync = options_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  if (plan.driver >= 0) renderer_ = SDL_CreateRenderer(window_, plan.driver, vsync);
  if (!plan.renderer_forced && (renderer_ == nullptr || software_renderer())) {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    on_surface_ = surface != nullptr && surface->format->format == SDL_PIXELFORMAT_RGB888;
  }
  if (on_surface_) return true;
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) return false;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    most_texture_side_ = std::min(info.max_texture_width, info.max_texture_height);
  }
  if (most_texture_side_ <= 0) most_texture_side_ = FALLBACK_TEXTURE_SIDE;
  return true;
}

// SDL's software renderer, or OpenGL whose renderer string names one of Mesa's software rasterizers.
bool WindowView::software_renderer() const {
  SDL_RendererInfo info;
  if (renderer_ == nullptr || SDL_GetRendererInfo(renderer_, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  const std::string_view name = info.name != nullptr ? info.name : "";
  if (name.rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const unsigned char* renderer = get_string(GL_RENDERER_NAME);
  if (renderer == nullptr) return false;
  const std::string_view text(reinterpret_cast<const char*>(renderer));
  return std::any_of(SOFTWARE_RASTERIZERS.begin(), SOFTWARE_RASTERIZERS.end(),
                     [text](std::string_view rasterizer) { return text.find(rasterizer) != std::string_view::npos; });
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

// A window opened in fullscreen has never been framed: the first time it leaves fullscreen it is fitted to the
// usable area with its frame, as a window opened so is. Later it gets back the size and place it had.
void WindowView::toggle_fullscreen() {
  const bool leaving = fullscreen();
  SDL_SetWindowFullscreen(window_, leaving ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (leaving && !windowed_fitted_) {
    windowed_fitted_ = true;
    settle();
    fit_in(usable_area(), windowed_size_);
  }
  redraw_needed_ = true;
}

bool WindowView::fullscreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void WindowView::say(const std::string& text, Clock::time_point until) {
  SDL_SetWindowTitle(window_, (std::string(WINDOW_TITLE) + " - " + text).c_str());
  title_changed_ = true;
  title_until_ = until;
  notice_text_ = text;
  notice_most_ = 0;  // drawn again
  redraw_needed_ = true;
}

void WindowView::restore_title(Clock::time_point now) {
  if (!title_changed_ || now < title_until_) return;
  SDL_SetWindowTitle(window_, WINDOW_TITLE);
  title_changed_ = false;
  notice_text_.clear();
  redraw_needed_ = true;  // the picture again where the notice was
}

// The notice as large as the output makes it, cut to what fits across; drawn again when the output changed.
bool WindowView::prepare_notice(int output_width, int output_height, const PictureArea& picture) {
  if (notice_text_.empty()) return false;
  const int scale = notice_scale(output_height);
  const int most = std::max(1, (output_width - 2 * NOTICE_EDGE_PIXELS) / (NOTICE_GLYPH_PIXELS * scale) - 1);
  if (most != notice_most_ || scale != notice_scale_) {
    notice_ = draw_notice(notice_text_, most);
    notice_most_ = most;
    notice_scale_ = scale;
    if (notice_texture_ != nullptr) SDL_DestroyTexture(notice_texture_);
    notice_texture_ = nullptr;
  }
  notice_place_ = notice_place(output_width, output_height, picture, notice_.width * scale, notice_.height * scale);
  return true;
}

void WindowView::present_notice() {
  if (notice_texture_ == nullptr) {
    notice_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC, notice_.width,
                                        notice_.height);
    if (notice_texture_ == nullptr) return;
    SDL_SetTextureScaleMode(notice_texture_, SDL_ScaleModeNearest);
    SDL_UpdateTexture(notice_texture_, nullptr, notice_.pixels.data(), notice_.width * BYTES_PER_PIXEL);
  }
  const SDL_Rect target{notice_place_.x, notice_place_.y, notice_place_.width, notice_place_.height};
  SDL_RenderCopy(renderer_, notice_texture_, nullptr, &target);
}

// The notice into the window's own pixels (`pitch` pixels to a row), inside the surface; the rectangle drawn.
SDL_Rect WindowView::draw_notice_on(uint32_t* pixels, int pitch) {
  const int x0 = std::max(0, notice_place_.x);
  const int y0 = std::max(0, notice_place_.y);
  const int x1 = std::min(surface_width_, notice_place_.x + notice_place_.width);
  const int y1 = std::min(surface_height_, notice_place_.y + notice_place_.height);
  for (int y = y0; y < y1; ++y) {
    const uint32_t* source = &notice_.pixels[static_cast<size_t>((y - notice_place_.y) / notice_scale_ * notice_.width)];
    uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = x0; x < x1; ++x) row[x] = source[(x - notice_place_.x) / notice_scale_];
  }
  return SDL_Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

bool WindowView::show(const Display& display, uint64_t now_clocks, Clock::time_point now) {
  restore_title(now);
  if (shown_.anything() && now - last_checked_ < frame_interval_) return false;
  last_checked_ = now;
  if (!shown_.same_mode(display)) {
    render_frame(display, now_clocks, frame_);
    changed_.assign(1, RowSpan{0, SCREEN_HEIGHT_PIXELS});
  } else {
    shown_.changed_rows(display, now_clocks, changed_);
    if (changed_.empty() && !redraw_needed_) return false;
    for (const RowSpan& rows : changed_) render_frame_rows(display, now_clocks, rows.first, rows.end, frame_);
  }
  if (on_surface_) {
    if (!show_on_surface()) return false;
  } else {
    int output_width = 0;
    int output_height = 0;
    SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);  // the drawable's pixels, HiDPI or not
    const PictureArea area = picture_area(output_width, output_height);
    if (!prepare_texture(texture_factors(area))) return false;
    for (const RowSpan& rows : changed_) upload(rows);
    const bool notice = prepare_notice(output_width, output_height, area);
    present(area, notice);
  }
  shown_.remember(display, now_clocks);
  redraw_needed_ = false;
  if (!picture_shown_) {
    picture_shown_ = std::any_of(frame_.pixels.begin(), frame_.pixels.end(), [](uint32_t p) { return p != BLACK; });
  }
  return true;
}

// Nearest draws the frame as it is; sharp draws it blown up by whole numbers just past the area, hard-edged,
// and lets the renderer fit that smoothly in the same pass that draws it.
ScaleFactors WindowView::texture_factors(const PictureArea& area) const {
  if (options_.filter != Filter::Sharp) return ScaleFactors{1, 1};
  ScaleFactors factors = sharp_prescale(area, frame_.width, SCREEN_HEIGHT_PIXELS);
  factors.across = std::min(factors.across, std::max(1, most_texture_side_ / frame_.width));
  factors.down = std::min(factors.down, std::max(1, most_texture_side_ / SCREEN_HEIGHT_PIXELS));
  return factors;
}

// A texture for the frame at `factors`; a new one is filled whole.
bool WindowView::prepare_texture(const ScaleFactors& factors) {
  if (texture_ != nullptr && texture_width_ == frame_.width && texture_factors_ == factors) return true;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               frame_.width * factors.across, SCREEN_HEIGHT_PIXELS * factors.down);
  texture_width_ = texture_ != nullptr ? frame_.width : 0;
  texture_factors_ = factors;
  if (texture_ == nullptr) return false;
  const bool smooth = factors.across > 1 || factors.down > 1;
  SDL_SetTextureScaleMode(texture_, smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  changed_.assign(1, RowSpan{0, SCREEN_HEIGHT_PIXELS});
  return true;
}

// The rows into the texture, each pixel repeated by the texture's factors.
void WindowView::upload(const RowSpan& rows) {
  const int width = frame_.width;
  const ScaleFactors factors = texture_factors_;
  const uint32_t* source = &frame_.pixels[static_cast<size_t>(rows.first * width)];
  if (factors.across == 1 && factors.down == 1) {
    const SDL_Rect place{0, rows.first, width, rows.end - rows.first};
    SDL_UpdateTexture(texture_, &place, source, width * BYTES_PER_PIXEL);
    return;
  }
  const size_t scaled_width = static_cast<size_t>(width * factors.across);
  scaled_.resize(scaled_width * static_cast<size_t>((rows.end - rows.first) * factors.down));
  uint32_t* out = scaled_.data();
  for (int row = rows.first; row < rows.end; ++row, source += width) {
    uint32_t* first_copy = out;
    for (int x = 0; x < width; ++x) out = std::fill_n(out, factors.across, source[x]);
    for (int copy = 1; copy < factors.down; ++copy) out = std::copy_n(first_copy, scaled_width, out);
  }
  const SDL_Rect place{0, rows.first * factors.down, static_cast<int>(scaled_width),
                       (rows.end - rows.first) * factors.down};
  SDL_UpdateTexture(texture_, &place, scaled_.data(), static_cast<int>(scaled_width) * BYTES_PER_PIXEL);
}

// The changed rows scaled into the window's pixels, and only those rows sent to the screen; everything after the
// window was uncovered or resized.
bool WindowView::show_on_surface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // made again by SDL after a resize
  if (surface == nullptr || surface->format->format != SDL_PIXELFORMAT_RGB888) return false;
  const PictureArea area = picture_area(surface->w, surface->h);
  const ScaleFactors prescale =
      options_.filter == Filter::Sharp ? sharp_prescale(area, frame_.width, SCREEN_HEIGHT_PIXELS) : ScaleFactors{1, 1};
  const bool sharp = options_.filter == Filter::Sharp;
  const bool whole = redraw_needed_ || surface->w != surface_width_ || surface->h != surface_height_ ||
                     !scaler_.matches(frame_.width, SCREEN_HEIGHT_PIXELS, area.width, area.height, sharp, prescale);
  if (whole) {
    scaler_.set_up(frame_.width, SCREEN_HEIGHT_PIXELS, area.width, area.height, sharp, prescale);
    surface_width_ = surface->w;
    surface_height_ = surface->h;
    changed_.assign(1, RowSpan{0, SCREEN_HEIGHT_PIXELS});
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  const int pitch = surface->pitch / BYTES_PER_PIXEL;
  auto* pixels = static_cast<uint32_t*>(surface->pixels);
  if (whole) SDL_FillRect(surface, nullptr, BLACK);
  uint32_t* picture = pixels + static_cast<ptrdiff_t>(area.y) * pitch + area.x;
  std::vector<SDL_Rect>& rects = surface_rects_;
  rects.clear();
  for (const RowSpan& frame_rows : changed_) {
    const RowSpan rows = scaler_.area_rows(frame_rows);
    if (rows.end <= rows.first) continue;
    scaler_.draw(frame_, rows, picture, pitch);
    rects.push_back(SDL_Rect{area.x, area.y + rows.first, area.width, rows.end - rows.first});
  }
  if (prepare_notice(surface->w, surface->h, area)) rects.push_back(draw_notice_on(pixels, pitch));
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) return SDL_UpdateWindowSurface(window_) == 0;
  return rects.empty() || SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size())) == 0;
}

PictureArea WindowView::picture_area(int output_width, int output_height) const {
  const int frame_width = frame_.width;
  const int frame_height = SCREEN_HEIGHT_PIXELS;
  if (options_.integer_scale) {
    const ScaleFactors factors =
        integer_factors(output_width, output_height, frame_width, frame_height, options_.aspect);
    if (factors.across != 0) return integer_area(output_width, output_height, frame_width, frame_height, factors);
  }
  return fit_area(output_width, output_height, frame_width, frame_height, options_.aspect);
}

void WindowView::present(const PictureArea& area, bool notice) {
  const SDL_Rect target{area.x, area.y, area.width, area.height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  if (notice) present_notice();
  SDL_RenderPresent(renderer_);
}

}  // namespace rebote
