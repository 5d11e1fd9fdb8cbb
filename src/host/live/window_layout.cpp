// Where the picture goes in the window: its shape, whole-number scaling, and the sharp filter's intermediate size.
#include "host/live/window_layout.h"

#include <algorithm>
#include <cmath>

#include "session/options.h"

namespace rebote {

namespace {

// A 4:3 pixel drawn by whole numbers may be off its shape by up to this ratio (3x3 for 1.2 is 1.2 off).
constexpr double MOST_SHAPE_ERROR_RATIO = 1.25;

// An odd spare pixel goes to the right or bottom: 640 wide in 641 starts at x 0.
PictureArea centred(int output_width, int output_height, int width, int height) {
  return PictureArea{(output_width - width) / 2, (output_height - height) / 2, width, height};
}

// How far a pixel `down` tall by `across` wide is from the wanted height-to-width ratio, as a ratio >= 1.
double shape_error(int across, int down, double wanted) {
  // The logarithm treats too tall and too flat alike: twice and half the wanted ratio both give 2.
  // `across` must not be 0.
  return std::exp(std::abs(std::log(static_cast<double>(down) / across / wanted)));
}

ScaleFactors four_three_factors(int most_across, int most_down, int frame_width, int frame_height) {
  // For 320x200 this is 960 / 800 = 1.2. The products are whole numbers, and the cast comes before
  // the division so that the fraction survives.
  const double wanted = static_cast<double>(PICTURE_HEIGHT_UNITS * frame_width) / (PICTURE_WIDTH_UNITS * frame_height);
  // Goes from the tallest factor down and takes the first whose shape is close enough, so height
  // wins over a better shape at a smaller size. With room for 5 across and 6 down, 6 / 1.2 gives 5
  // across, and 5x6 is returned at once.
  for (int down = most_down; down >= 1; --down) {
    const int below = static_cast<int>(std::floor(down / wanted));
    ScaleFactors best;
    // The ideal width lies between these two whole numbers. Trying the upper one also covers a
    // quotient that rounding left just under a whole number.
    for (const int across : {below, below + 1}) {
      if (across < 1 || across > most_across) continue;
      // An `across` of 0 means no candidate yet and is tested first, which keeps it out of the
      // division in shape_error. On a tie the narrower pixel stays.
      if (best.across == 0 || shape_error(across, down, wanted) < shape_error(best.across, down, wanted)) {
        best = ScaleFactors{across, down};
      }
    }
    // The small allowance lets a ratio of exactly 1.25 pass despite rounding in the logarithm and
    // exponential.
    if (best.across != 0 && shape_error(best.across, down, wanted) <= MOST_SHAPE_ERROR_RATIO + 1e-9) return best;
  }
  // Even a frame that fits at 1x1 can end here: 640x200 wants 2.4, so with room for only one down,
  // 1x1 is 2.4 off and is refused.
  return {};
}

}  // namespace

PictureArea fit_area(int output_width, int output_height, int frame_width, int frame_height, Aspect aspect) {
  if (output_width <= 0 || output_height <= 0 || frame_width <= 0 || frame_height <= 0) return {};
  if (aspect == Aspect::Stretch) return PictureArea{0, 0, output_width, output_height};
  const long units_wide = aspect == Aspect::Square ? frame_width : PICTURE_WIDTH_UNITS;
  const long units_tall = aspect == Aspect::Square ? frame_height : PICTURE_HEIGHT_UNITS;
  // The two shapes are compared by cross-multiplying, without fractions. For 4:3 in 1920x1080,
  // 5760 is more than 4320, so the height is filled, the width is 4320 / 3 = 1440 and the picture
  // starts at x 240.
  const long wide = output_width * units_tall;
  const long tall = output_height * units_wide;
  if (wide > tall) return centred(output_width, output_height, static_cast<int>(tall / units_tall), output_height);
  return centred(output_width, output_height, output_width, static_cast<int>(wide / units_wide));
}

ScaleFactors integer_factors(int output_width, int output_height, int frame_width, int frame_height, Aspect aspect) {
  if (frame_width <= 0 || frame_height <= 0) return {};
  const int most_across = std::max(0, output_width / frame_width);
  const int most_down = std::max(0, output_height / frame_height);
  if (most_across == 0 || most_down == 0) return {};
  switch (aspect) {
    case Aspect::Stretch: return ScaleFactors{most_across, most_down};
    case Aspect::Square: {
      // One factor for both directions keeps the pixels square; the tighter side decides it.
      const int both = std::min(most_across, most_down);
      return ScaleFactors{both, both};
    }
    case Aspect::FourThree: break;
  }
  return four_three_factors(most_across, most_down, frame_width, frame_height);
}

PictureArea integer_area(int output_width, int output_height, int frame_width, int frame_height, ScaleFactors factors) {
  return centred(output_width, output_height, frame_width * factors.across, frame_height * factors.down);
}

ScaleFactors sharp_prescale(const PictureArea& area, int frame_width, int frame_height) {
  if (frame_width <= 0 || frame_height <= 0) return ScaleFactors{1, 1};
  // Rounded up so that the enlarged frame covers the area: 320x200 into 1440x1080 gives 5 across
  // and 6 down, 1600x1200, which is then scaled down. An empty area still gives 1.
  return ScaleFactors{std::max(1, (area.width + frame_width - 1) / frame_width),
                      std::max(1, (area.height + frame_height - 1) / frame_height)};
}

StartingSize starting_size(int usable_width, int usable_height, int asked_scale, bool integer_scale) {
  // With the room unknown there is nothing to check the scale against, so it is taken as asked and
  // never marked reduced.
  if (usable_width <= 0 || usable_height <= 0) {
    const int scale = asked_scale > 0 ? asked_scale : DEFAULT_WINDOW_SCALE;
    return StartingSize{UNSCALED_WINDOW_WIDTH * scale, UNSCALED_WINDOW_HEIGHT * scale, scale, false};
  }
  // The tighter direction decides; the floor of 1 opens the window at its unscaled size even where
  // that does not fit.
  const int most_scale =
      std::max(1, std::min(usable_width / UNSCALED_WINDOW_WIDTH, usable_height / UNSCALED_WINDOW_HEIGHT));
  if (asked_scale > 0 || integer_scale) {
    const int wanted = asked_scale > 0 ? asked_scale : most_scale;
    const int scale = std::min(wanted, most_scale);
    // `reduced` can only be true for a scale asked for: without one, `wanted` is most_scale
    // itself.
    return StartingSize{UNSCALED_WINDOW_WIDTH * scale, UNSCALED_WINDOW_HEIGHT * scale, scale, scale < wanted};
  }
  // The width is limited by the room or by the height at 4:3. A room of 1920x1040 gives 1386 wide
  // and, rounded down again, 1039 tall; 1386 is no multiple of 320, so the scale is reported as 0.
  const long width = std::min<long>(usable_width, long{usable_height} * PICTURE_WIDTH_UNITS / PICTURE_HEIGHT_UNITS);
  if (width <= UNSCALED_WINDOW_WIDTH) return StartingSize{UNSCALED_WINDOW_WIDTH, UNSCALED_WINDOW_HEIGHT, 1, false};
  const int height = static_cast<int>(width * PICTURE_HEIGHT_UNITS / PICTURE_WIDTH_UNITS);
  const int scale = width % UNSCALED_WINDOW_WIDTH == 0 ? static_cast<int>(width / UNSCALED_WINDOW_WIDTH) : 0;
  return StartingSize{static_cast<int>(width), height, scale, false};
}

}  // namespace rebote
