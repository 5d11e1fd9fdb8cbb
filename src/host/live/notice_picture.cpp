// A notice of the window drawn as a small picture of its own in the game's font, and where it goes in the window.
#include "host/live/notice_picture.h"

#include <algorithm>

#include "host/live/key_queue.h"
#include "platform/font.h"
#include "platform/utf8.h"

namespace rebote {

namespace {

constexpr int GLYPH_PIXELS = 8;
constexpr int MARGIN_PIXELS = 3;             // round the text, inside the box
constexpr uint32_t TEXT_COLOUR = 0xFFCC66;   // the page's notes are this amber too
constexpr uint32_t BOX_COLOUR = 0x202020;
constexpr uint8_t UNKNOWN_CHARACTER = '?';
constexpr std::string_view ELLIPSIS = "...";
constexpr int NOTICE_ROWS_OF_OUTPUT = 30;    // the notice's height, with its box, is about this part of the output
constexpr int MOST_SCALE = 4;
constexpr int OUTPUT_MARGIN_PIXELS = 8;      // between the notice and the picture's or the window's edge

// The code page 437 bytes of `text`, cut to `most` with an ellipsis.
std::vector<uint8_t> notice_characters(std::string_view text, int most) {
  std::vector<uint8_t> codes;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const auto c = next_utf8(text, at);
    if (!c) {
      codes.push_back(UNKNOWN_CHARACTER);
      if (at == start) ++at;
      continue;
    }
    const uint8_t code = cp437_from_utf8(text.substr(start, at - start));
    codes.push_back(code != 0 ? code : UNKNOWN_CHARACTER);
  }
  const auto limit = static_cast<size_t>(std::max(most, static_cast<int>(ELLIPSIS.size())));
  if (codes.size() > limit) {
    codes.resize(limit - ELLIPSIS.size());
    codes.insert(codes.end(), ELLIPSIS.begin(), ELLIPSIS.end());
  }
  return codes;
}

}  // namespace

NoticePicture draw_notice(std::string_view text, int most_characters) {
  const std::vector<uint8_t> codes = notice_characters(text, most_characters);
  NoticePicture notice;
  notice.width = static_cast<int>(codes.size()) * GLYPH_PIXELS + 2 * MARGIN_PIXELS;
  notice.height = GLYPH_PIXELS + 2 * MARGIN_PIXELS;
  notice.pixels.assign(static_cast<size_t>(notice.width * notice.height), BOX_COLOUR);
  for (size_t i = 0; i < codes.size(); ++i) {
    const Glyph& glyph = CP437_GLYPHS[codes[i]];
    for (int row = 0; row < GLYPH_PIXELS; ++row) {
      for (int column = 0; column < GLYPH_PIXELS; ++column) {
        if ((glyph[static_cast<size_t>(row)] & (0x80 >> column)) == 0) continue;
        const int x = MARGIN_PIXELS + static_cast<int>(i) * GLYPH_PIXELS + column;
        notice.pixels[static_cast<size_t>((MARGIN_PIXELS + row) * notice.width + x)] = TEXT_COLOUR;
      }
    }
  }
  return notice;
}

int notice_scale(int output_height) {
  const int box_height = GLYPH_PIXELS + 2 * MARGIN_PIXELS;
  return std::clamp(output_height / (NOTICE_ROWS_OF_OUTPUT * box_height) + 1, 1, MOST_SCALE);
}

PictureArea notice_place(int output_width, int output_height, const PictureArea& picture, int width, int height) {
  const int below = output_height - (picture.y + picture.height);
  const int left = picture.x;
  PictureArea place{picture.x + OUTPUT_MARGIN_PIXELS,
                    std::max(0, picture.y + picture.height - height - OUTPUT_MARGIN_PIXELS), width, height};
  if (below >= height + 2 * OUTPUT_MARGIN_PIXELS && width + 2 * OUTPUT_MARGIN_PIXELS <= output_width) {
    place.x = std::max(OUTPUT_MARGIN_PIXELS, picture.x);
    place.y = picture.y + picture.height + OUTPUT_MARGIN_PIXELS;
  } else if (left >= width + 2 * OUTPUT_MARGIN_PIXELS) {
    place.x = (left - width) / 2;
    place.y = output_height - height - OUTPUT_MARGIN_PIXELS;
  }
  // A notice wider than the room right of where it starts moves left, as far as the output's edge.
  place.x = std::max(0, std::min(place.x, output_width - width - OUTPUT_MARGIN_PIXELS));
  return place;
}

}  // namespace rebote
