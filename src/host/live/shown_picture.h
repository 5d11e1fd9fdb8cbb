// The picture a live host showed last, kept to tell whether the display has changed since: its screen bytes, its
// mode and width, and the blink phase of the text modes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "platform/memory.h"

namespace rebote {

// Rows first..end-1.
struct RowSpan {
  int first = 0;
  int end = 0;
};

class ShownPicture {
 public:
  using Video = std::array<uint8_t, VIDEO_MEMORY_BYTES>;

  // True until something is remembered, and whenever the display at `now_clocks` would show another picture.
  bool changed(const Display& display, uint64_t now_clocks) const;
  // Something was shown.
  bool anything() const { return anything_; }
  // Something was shown, in the display's present mode and width.
  bool same_mode(const Display& display) const;
  // The blinking characters would show at `now_clocks` where they were hidden, or the other way round.
  bool blink_turned(const Display& display, uint64_t now_clocks) const;
  // Into `rows`, the pixel rows whose screen bytes differ from those shown, as runs of rows; all of them when the
  // blink phase of a text mode turned. Only for a display in the mode and width shown (same_mode).
  void changed_rows(const Display& display, uint64_t now_clocks, std::vector<RowSpan>& rows) const;
  // The screen bytes as shown.
  const Video& video() const { return video_; }
  // The display at `now_clocks` is what is shown now.
  void remember(const Display& display, uint64_t now_clocks);

 private:
  Video video_{};
  AdapterMode adapter_ = AdapterMode::Text80;
  int width_ = 0;
  bool blink_visible_ = true;
  bool anything_ = false;
};

}  // namespace rebote
