// The picture scaled on the CPU into its area of the window, row by row: nearest, or sharp (blown up by whole
// numbers with hard edges, then fitted smoothly, as a renderer's linear filter would fit the blown-up picture).
#pragma once

#include <cstdint>
#include <vector>

#include "host/live/shown_picture.h"
#include "host/live/window_layout.h"
#include "media/frame.h"

namespace rebote {

class PictureScaler {
 public:
  // Frames of frame_width x frame_height drawn into an area of area_width x area_height. `sharp`: with the
  // sharp filter's whole-number blow-up by `prescale` first; otherwise nearest.
  void set_up(int frame_width, int frame_height, int area_width, int area_height, bool sharp, ScaleFactors prescale);
  bool matches(int frame_width, int frame_height, int area_width, int area_height, bool sharp,
               ScaleFactors prescale) const;

  // The area's rows that show anything of frame rows `frame_rows`.
  RowSpan area_rows(RowSpan frame_rows) const;
  // Area rows `rows` of the picture of `frame`, into `out` (the area's top left pixel; `pitch` pixels a row).
  void draw(const Frame& frame, RowSpan rows, uint32_t* out, int pitch) const;

 private:
  // An output pixel from two frame pixels along one axis: `weight` of 256 from the second.
  struct Tap {
    int first = 0;
    int second = 0;
    uint32_t weight = 0;
  };
  static std::vector<Tap> taps(int frame_size, int area_size, bool sharp, int prescale);
  void draw_row(const uint32_t* upper, const uint32_t* lower, uint32_t lower_weight, uint32_t* out) const;

  int frame_width_ = 0;
  int frame_height_ = 0;
  int area_width_ = 0;
  int area_height_ = 0;
  bool sharp_ = false;
  ScaleFactors prescale_;
  bool blends_across_ = false;
  std::vector<Tap> across_;
  std::vector<Tap> down_;
};

}  // namespace rebote
