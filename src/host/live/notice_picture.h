// A notice of the window (pause, sound, screenshot, the world table's answer) drawn as a small picture of its own
// in the game's font, and where it goes in the window: in a black bar when one has room, else over the picture's
// bottom edge. It is laid over what the window shows only, never into the game's frame.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/live/window_layout.h"

namespace rebote {

// The notice's pixels, 0xRRGGBB, row after row, unscaled: light text on a dark box with a margin round it.
struct NoticePicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// `text` (UTF-8) in the 8x8 font of code page 437, one line, at most `most_characters` of it (the rest cut, an
// ellipsis at the end); a character the font does not have is drawn as '?'.
NoticePicture draw_notice(std::string_view text, int most_characters);

// How many times its size the notice is drawn in an output `output_height` pixels high: about a 30th of it
// high, whole times, 1 at the least.
int notice_scale(int output_height);

// Where a notice of `width` x `height` output pixels goes in an output of `output_width` x `output_height`
// whose picture lies at `picture`: in the black bar below the picture, else in the one to its left, when it
// fits there with a margin; else over the picture's bottom-left corner. Its top-left corner.
PictureArea notice_place(int output_width, int output_height, const PictureArea& picture, int width, int height);

}  // namespace rebote
