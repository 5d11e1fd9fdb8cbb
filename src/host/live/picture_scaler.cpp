// The picture scaled on the CPU into its area of the window, row by row: nearest, or sharp.
#include "host/live/picture_scaler.h"

#include <algorithm>
#include <cmath>

namespace rebote {

namespace {

// Turns a frame into window pixels by way of two tables worked out in advance, one for output
// columns and one for output rows, whose entries name one or two frame pixels and the weight of
// the second. set_up fills both tables and has to come before drawing, while matches tells whether
// they still serve the present sizes. area_rows turns changed frame rows into the span of output
// rows to redraw, and draw goes through such a span, blending across first and then down.
constexpr uint32_t WHOLE_WEIGHT = 256;
constexpr uint32_t RED_AND_BLUE = 0x00FF00FF;
constexpr uint32_t GREEN = 0x0000FF00;

// `weight` of 256 of `b`, the rest of `a`, channel by channel (0xRRGGBB).
uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
  if (weight == 0 || a == b) return a;
  const uint32_t keep = WHOLE_WEIGHT - weight;
  // Red and blue share one multiplication: the two weights add up to 256, so blue's product is at
  // most 0xFF00 and cannot carry into red at bit 16.
  const uint32_t red_blue = (((a & RED_AND_BLUE) * keep + (b & RED_AND_BLUE) * weight) >> 8) & RED_AND_BLUE;
  const uint32_t green = (((a & GREEN) * keep + (b & GREEN) * weight) >> 8) & GREEN;
  return red_blue | green;
}

}  // namespace

// Nearest takes the frame pixel under each output pixel's centre. Sharp samples the frame blown up `prescale`
// times at the output pixel's centre, between the two nearest blown-up pixel centres.
std::vector<PictureScaler::Tap> PictureScaler::taps(int frame_size, int area_size, bool sharp, int prescale) {
  std::vector<Tap> out(static_cast<size_t>(std::max(0, area_size)));
  for (int i = 0; i < area_size; ++i) {
    Tap& tap = out[static_cast<size_t>(i)];
    if (!sharp) {
      // The centre (i + 0.5) * frame / area in whole numbers: 320 pixels into 800 give column 3
      // the pixel 7 * 320 / 1600 = 1.
      tap.first = std::min(frame_size - 1, static_cast<int>((2L * i + 1) * frame_size / (2L * area_size)));
      tap.second = tap.first;
      continue;
    }
    const int blown_up = frame_size * prescale;
    // With 320 pixels, prescale 2 and an area of 800, column 1 lands at 0.7, between two copies of
    // pixel 0, and stays unblended; column 2 lands at 1.5, between pixels 0 and 1, and gets weight
    // 128. The clamp holds the outermost columns on the picture's edge pixels.
    const double at = std::clamp((i + 0.5) * blown_up / area_size - 0.5, 0.0, blown_up - 1.0);
    const int below = static_cast<int>(std::floor(at));
    const int above = std::min(below + 1, blown_up - 1);
    tap.first = below / prescale;
    tap.second = above / prescale;
    tap.weight = tap.first == tap.second ? 0 : static_cast<uint32_t>(std::lround((at - below) * WHOLE_WEIGHT));
    // Rounding can reach 256, which is the second pixel alone; folding it keeps a nonzero weight
    // meaning that both pixels count.
    if (tap.weight >= WHOLE_WEIGHT) {
      tap.first = tap.second;
      tap.weight = 0;
    }
  }
  return out;
}

void PictureScaler::set_up(int frame_width, int frame_height, int area_width, int area_height, bool sharp,
                           ScaleFactors prescale) {
  frame_width_ = frame_width;
  frame_height_ = frame_height;
  area_width_ = area_width;
  area_height_ = area_height;
  sharp_ = sharp;
  prescale_ = prescale;
  // taps divides by the prescale, so anything below 1 counts as 1.
  across_ = taps(frame_width, area_width, sharp, std::max(1, prescale.across));
  down_ = taps(frame_height, area_height, sharp, std::max(1, prescale.down));
  blends_across_ = std::any_of(across_.begin(), across_.end(), [](const Tap& tap) { return tap.weight != 0; });
}

bool PictureScaler::matches(int frame_width, int frame_height, int area_width, int area_height, bool sharp,
                            ScaleFactors prescale) const {
  // Nearest tables don't depend on the prescale, so a change of it alone leaves them valid.
  return frame_width == frame_width_ && frame_height == frame_height_ && area_width == area_width_ &&
         area_height == area_height_ && sharp == sharp_ && (!sharp || prescale == prescale_);
}

RowSpan PictureScaler::area_rows(RowSpan frame_rows) const {
  // Starts inside out, so that the first row found sets both ends and no row found is recognisable
  // afterwards.
  RowSpan rows{area_height_, 0};
  for (int row = 0; row < area_height_; ++row) {
    const Tap& tap = down_[static_cast<size_t>(row)];
    // The second frame row counts only with a weight, as draw_row doesn't read it otherwise.
    const bool reads = (tap.first >= frame_rows.first && tap.first < frame_rows.end) ||
                       (tap.weight != 0 && tap.second >= frame_rows.first && tap.second < frame_rows.end);
    if (!reads) continue;
    rows.first = std::min(rows.first, row);
    rows.end = row + 1;
  }
  if (rows.end <= rows.first) return RowSpan{};
  return rows;
}

void PictureScaler::draw_row(const uint32_t* upper, const uint32_t* lower, uint32_t lower_weight, uint32_t* out) const {
  for (int x = 0; x < area_width_; ++x) {
    const Tap& tap = across_[static_cast<size_t>(x)];
    uint32_t pixel = upper[tap.first];
    if (blends_across_) pixel = blend(pixel, upper[tap.second], tap.weight);
    if (lower_weight != 0) {
      uint32_t below = lower[tap.first];
      if (blends_across_) below = blend(below, lower[tap.second], tap.weight);
      pixel = blend(pixel, below, lower_weight);
    }
    out[x] = pixel;
  }
}

void PictureScaler::draw(const Frame& frame, RowSpan rows, uint32_t* out, int pitch) const {
  // The tables index pixels of the size given to set_up; a frame of another size leaves the output
  // untouched.
  if (frame.width != frame_width_ || frame.height != frame_height_) return;
  for (int row = std::max(0, rows.first); row < std::min(rows.end, area_height_); ++row) {
    const Tap& tap = down_[static_cast<size_t>(row)];
    const uint32_t* upper = &frame.pixels[static_cast<size_t>(tap.first * frame.width)];
    const uint32_t* lower = &frame.pixels[static_cast<size_t>(tap.second * frame.width)];
    uint32_t* line = out + static_cast<ptrdiff_t>(row) * pitch;
    // Rows that show the same frame row alike are copied from the row above.
    if (row > rows.first && row > 0) {
      // The span's first row is not copied, since the row above it was not drawn by this call.
      const Tap& above = down_[static_cast<size_t>(row - 1)];
      if (above.first == tap.first && above.second == tap.second && above.weight == tap.weight) {
        std::copy_n(line - pitch, area_width_, line);
        continue;
      }
    }
    draw_row(upper, lower, tap.weight, line);
  }
}

}  // namespace rebote
