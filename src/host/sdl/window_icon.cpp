// The game's icon on its window, drawn from the icon picture the build embeds.
#include "host/sdl/window_icon.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

namespace rebote {

namespace {

// The graphics mode's default colours as the icon shows them, opaque (ARGB); '.' is transparent.
constexpr std::array<uint32_t, 4> ICON_COLOURS = {0xFF000000, 0xFF55FFFF, 0xFFFF5555, 0xFFFFFFFF};
constexpr uint32_t TRANSPARENT = 0x00000000;
constexpr int BYTES_PER_PIXEL = 4;

uint32_t colour_of(char mark) {
  return mark >= '0' && mark <= '3' ? ICON_COLOURS[static_cast<size_t>(mark - '0')] : TRANSPARENT;
}

}  // namespace

void set_window_icon(SDL_Window* window) {
  const int size = WINDOW_ICON_SIZE;
  std::vector<uint32_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size));
  for (int y = 0; y < size; ++y) {
    const char* row = WINDOW_ICON_ROWS[y];
    for (int x = 0; x < size; ++x) pixels[static_cast<size_t>(y * size + x)] = colour_of(row[x]);
  }
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), size, size, 32, size * BYTES_PER_PIXEL,
                                                         SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;  // the window works without its icon
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace rebote
