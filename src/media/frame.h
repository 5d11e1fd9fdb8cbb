// What the screen shows: the display turned into rows of RGB pixels, and into text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

namespace rebote {

// The adapter's blink: characters with the blink bit show every other phase.
inline constexpr uint64_t BLINK_PHASE_CLOCKS = 159091;  // 8 frames of a 60 Hz display

// Whether the characters with the blink bit show at `now_clocks`; outside the text modes nothing blinks.
inline bool blink_visible(const Display& display, uint64_t now_clocks) {
  return display.mode() != 0 || (now_clocks / BLINK_PHASE_CLOCKS) % 2 == 0;
}

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row after row
};

// The picture as shown at now_clocks (the blink phase follows the clock).
void render_frame(const Display& display, uint64_t now_clocks, Frame& frame);
// Only pixel rows first_row..end_row-1 (whole text rows in the text modes) of a frame that render_frame made for
// the display's present mode and width.
void render_frame_rows(const Display& display, uint64_t now_clocks, int first_row, int end_row, Frame& frame);

// The 25 text rows as a player reads them, UTF-8, trailing blanks trimmed. In
// the graphics modes a cell reads as a character only when it shows exactly
// one glyph in one colour on colour 0.
std::vector<std::string> screen_text(const Display& display);

}  // namespace rebote
