// Where the picture goes in the window: its shape (4:3, square pixels or stretched), whole-number scaling, and
// the sharp filter's intermediate size.
#pragma once

#include "platform/display.h"

namespace rebote {

// The 200 rows fill the height of a 4:3 picture as wide as 320 columns: a pixel is 1.2 times as tall as wide.
inline constexpr int PICTURE_WIDTH_UNITS = 4;
inline constexpr int PICTURE_HEIGHT_UNITS = 3;
inline constexpr int UNSCALED_WINDOW_WIDTH = GRAPHICS_WIDTH_PIXELS;
inline constexpr int UNSCALED_WINDOW_HEIGHT = GRAPHICS_WIDTH_PIXELS * PICTURE_HEIGHT_UNITS / PICTURE_WIDTH_UNITS;

// The picture's shape: 4:3 as on the monitor of the day, square pixels, or the whole output.
enum class Aspect { FourThree, Square, Stretch };

struct PictureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// How many output pixels one screen pixel takes across and down.
struct ScaleFactors {
  int across = 0;
  int down = 0;
  bool operator==(const ScaleFactors&) const = default;
};

// The largest area of the given shape in the output, centred; black bars fill the rest. The frame's size
// matters for square pixels only (a 4:3 picture is 4:3 whatever its pixel count).
PictureArea fit_area(int output_width, int output_height, int frame_width, int frame_height, Aspect aspect);

// The largest whole-number factors that fit the frame into the output. For 4:3 the height's factor comes
// first and the width's is the whole number that brings the pixel nearest its 4:3 shape, exactly so where
// one exists (5 across by 6 down for 320x200). Zero factors when even 1x1 does not fit.
ScaleFactors integer_factors(int output_width, int output_height, int frame_width, int frame_height, Aspect aspect);

// The frame at those factors, centred in the output.
PictureArea integer_area(int output_width, int output_height, int frame_width, int frame_height, ScaleFactors factors);

// The sharp filter first blows the frame up by whole numbers with hard pixel edges, just enough to cover the
// area, and only then scales smoothly: each screen pixel keeps a sharp core and only its edges are blended.
ScaleFactors sharp_prescale(const PictureArea& area, int frame_width, int frame_height);

// The window's size when it opens, and whether the scale asked for had to be made smaller to fit.
struct StartingSize {
  int width = 0;
  int height = 0;
  int scale = 0;  // whole times the unscaled size, 0 when the size is not a whole multiple
  bool reduced = false;
};

// The window as it opens in an area of usable_width x usable_height (the display's room for windows, less the
// window's frame; 0 when unknown). `asked_scale` 0: the largest 4:3 window that fits, by whole multiples of the
// unscaled size with `integer_scale`. Otherwise that many times the unscaled size, reduced to the largest whole
// multiple that fits. Never smaller than the unscaled size.
StartingSize starting_size(int usable_width, int usable_height, int asked_scale, bool integer_scale);

// The picture's place for the default shape, letterboxed to 4:3.
inline PictureArea letterbox(int output_width, int output_height) {
  return fit_area(output_width, output_height, GRAPHICS_WIDTH_PIXELS, SCREEN_HEIGHT_PIXELS, Aspect::FourThree);
}

}  // namespace rebote
