// The picture a live host showed last, kept to tell whether the display has changed since: its screen bytes, its
// mode and width, and the blink phase of the text modes.
#include "host/live/shown_picture.h"

#include <cstring>

#include "media/frame.h"

namespace rebote {

// Decides what must be redrawn by comparing the display with a copy of the last picture shown. The
// cheap tests of mode, width and blink phase come first, so the whole video memory is compared
// only when they all agree. After drawing, remember stores all that these tests read, and until
// its first call the picture counts as changed.
bool ShownPicture::changed(const Display& display, uint64_t now_clocks) const {
  return !same_mode(display) || blink_turned(display, now_clocks) || display.memory().video != video_;
}

bool ShownPicture::same_mode(const Display& display) const {
  return anything_ && display.adapter_mode() == adapter_ && display.width() == width_;
}

bool ShownPicture::blink_turned(const Display& display, uint64_t now_clocks) const {
  return blink_visible(display, now_clocks) != blink_visible_;
}

// The present width and mode locate bytes in both copies, so the two must share one layout.
void ShownPicture::changed_rows(const Display& display, uint64_t now_clocks, std::vector<RowSpan>& rows) const {
  rows.clear();
  // A turned blink alters the picture while the bytes stay equal, so comparing them would find
  // nothing.
  if (blink_turned(display, now_clocks)) {
    rows.push_back({0, SCREEN_HEIGHT_PIXELS});
    return;
  }
  const auto& video = display.memory().video;
  const auto row_changed = [&](int row) {
    if (display.mode() == 0) {
      const size_t text_row_bytes = static_cast<size_t>(2 * display.width());
      // Pixel rows of one text row map to the same bytes, 160 of them at 80 columns, and so change
      // together.
      const size_t at = static_cast<size_t>(row / CELL_PIXELS) * text_row_bytes;
      return std::memcmp(&video[at], &video_[at], text_row_bytes) != 0;
    }
    const size_t at = Display::scan_line_offset(row);
    return std::memcmp(&video[at], &video_[at], BYTES_PER_SCAN_LINE) != 0;
  };
  for (int row = 0; row < SCREEN_HEIGHT_PIXELS; ++row) {
    if (!row_changed(row)) continue;
    // Changed rows 3, 4 and 7 become the spans 3 to 5 and 7 to 8, with the end excluded.
    if (!rows.empty() && rows.back().end == row) {
      ++rows.back().end;
    } else {
      rows.push_back({row, row + 1});
    }
  }
}

void ShownPicture::remember(const Display& display, uint64_t now_clocks) {
  video_ = display.memory().video;
  adapter_ = display.adapter_mode();
  width_ = display.width();
  blink_visible_ = blink_visible(display, now_clocks);
  anything_ = true;
}

}  // namespace rebote
