// Where the picture goes in the window: the screen's size at 4:3 and the largest 4:3 area of any output, centred.
#pragma once

#include "platform/display.h"

namespace rebote {

inline constexpr int DEFAULT_WINDOW_SCALE = 3;
// The 200 rows fill the height of a 4:3 picture as wide as 320 columns: a pixel is 1.2 times as tall as wide.
inline constexpr int PICTURE_WIDTH_UNITS = 4;
inline constexpr int PICTURE_HEIGHT_UNITS = 3;
inline constexpr int UNSCALED_WINDOW_WIDTH = GRAPHICS_WIDTH_PIXELS;
inline constexpr int UNSCALED_WINDOW_HEIGHT = GRAPHICS_WIDTH_PIXELS * PICTURE_HEIGHT_UNITS / PICTURE_WIDTH_UNITS;

struct PictureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The picture's place in an output of the given size; black bars fill the rest.
inline PictureArea letterbox(int output_width, int output_height) {
  PictureArea area;
  if (output_width <= 0 || output_height <= 0) return area;
  const long wide = static_cast<long>(output_width) * PICTURE_HEIGHT_UNITS;
  const long tall = static_cast<long>(output_height) * PICTURE_WIDTH_UNITS;
  if (wide > tall) {  // bars left and right
    area.height = output_height;
    area.width = static_cast<int>(tall / PICTURE_HEIGHT_UNITS);
  } else {  // bars above and below
    area.width = output_width;
    area.height = static_cast<int>(wide / PICTURE_WIDTH_UNITS);
  }
  area.x = (output_width - area.width) / 2;
  area.y = (output_height - area.height) / 2;
  return area;
}

}  // namespace rebote
