// What the screen shows: the display turned into rows of RGB pixels, and into text.
#include "media/frame.h"

#include <array>
#include <unordered_map>

#include "platform/font.h"
#include "platform/utf8.h"

namespace rebote {

namespace {

constexpr std::array<uint32_t, 16> TEXT_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// The graphics mode's default set: black, light cyan, light red, white.
constexpr std::array<uint32_t, 4> GRAPHICS_PALETTE = {0x000000, 0x55FFFF, 0xFF5555, 0xFFFFFF};
constexpr std::array<uint32_t, 2> HIRES_PALETTE = {0x000000, 0xFFFFFF};

// Text rows first_row..end_row-1 (counted from 0).
void render_text(const Display& display, uint64_t now_clocks, int first_row, int end_row, Frame& frame) {
  // Worked out once, so that all the rows of one call show the same blink phase.
  const bool blinking_show = blink_visible(display, now_clocks);
  const auto& video = display.memory().video;
  for (int row = first_row; row < end_row; ++row) {
    for (int column = 0; column < display.width(); ++column) {
      // A cell takes two bytes, the character and then its attribute: at 80 columns, row 1 column
      // 3 starts at byte 2 * 83 = 166.
      const size_t cell = static_cast<size_t>(2 * (row * display.width() + column));
      const Glyph& glyph = CP437_GLYPHS[video[cell]];
      const uint8_t attribute = video[cell + 1];
      // Bit 7 is the blink bit, so the background has three bits and reaches only the first eight
      // colours. Attribute 9Eh gives background 1, foreground 14 and blinking.
      const uint32_t background = TEXT_PALETTE[(attribute >> 4) & 7];
      const bool show = !(attribute & 0x80) || blinking_show;
      // In the hidden phase the glyph is drawn in its background colour, which leaves a plain
      // cell.
      const uint32_t foreground = show ? TEXT_PALETTE[attribute & 0x0F] : background;
      for (int dy = 0; dy < CELL_PIXELS; ++dy) {
        uint32_t* out =
            &frame.pixels[static_cast<size_t>((row * CELL_PIXELS + dy) * frame.width + column * CELL_PIXELS)];
        for (int dx = 0; dx < CELL_PIXELS; ++dx) out[dx] = (glyph[dy] >> (7 - dx)) & 1 ? foreground : background;
      }
    }
  }
}

// Pixel rows first_row..end_row-1, read from the screen buffer a byte at a time.
void render_graphics(const Display& display, int first_row, int end_row, Frame& frame) {
  const bool hires = display.adapter_mode() == AdapterMode::Graphics640;
  const auto& video = display.memory().video;
  for (int y = first_row; y < end_row; ++y) {
    const uint8_t* line = &video[Display::scan_line_offset(y)];
    uint32_t* out = &frame.pixels[static_cast<size_t>(y * frame.width)];
    for (int x = 0; x < frame.width; ++x) {
      if (hires) {
        out[x] = HIRES_PALETTE[(line[x >> 3] >> (7 - (x & 7))) & 1];
      } else {
        // Four pixels a byte, the leftmost in the top two bits: x = 5 reads byte 1 shifted right
        // by 4, that is bits 5 and 4.
        out[x] = GRAPHICS_PALETTE[(line[x >> 2] >> (6 - 2 * (x & 3))) & 3];
      }
    }
  }
}

// Glyph bit patterns to character codes, printable ASCII first.
const std::unordered_map<uint64_t, uint8_t>& glyph_codes() {
  static const std::unordered_map<uint64_t, uint8_t> codes = [] {
    std::unordered_map<uint64_t, uint8_t> map;
    auto add = [&map](int code) {
      uint64_t bits = 0;
      // The top row ends in the highest byte and the leftmost pixel in each byte's high bit.
      // graphics_cell() builds its key in the same order, and the two must stay alike for the
      // lookup to match.
      for (int dy = 0; dy < CELL_PIXELS; ++dy) bits = (bits << 8) | CP437_GLYPHS[static_cast<size_t>(code)][dy];
      // emplace() keeps the entry already there, so when two glyphs share a pattern the code added
      // first wins. The order of the loops below is therefore the order of preference.
      map.emplace(bits, static_cast<uint8_t>(code));
    };
    for (int code = 32; code < 127; ++code) add(code);
    for (int code = 128; code < 256; ++code) add(code);
    for (int code = 1; code < 32; ++code) add(code);
    add(127);
    return map;
  }();
  return codes;
}

// The character a graphics cell shows, or a blank.
uint8_t graphics_cell(const Display& display, int row, int column) {
  int colour = 0;
  uint64_t bits = 0;
  for (int dy = 0; dy < CELL_PIXELS; ++dy) {
    for (int dx = 0; dx < CELL_PIXELS; ++dx) {
      const int c = display.pixel(column * CELL_PIXELS + dx, row * CELL_PIXELS + dy);
      // A second colour other than 0 settles the cell as a blank at once. `colour` stays 0 until
      // the first lit pixel sets it.
      if (c != 0 && colour != 0 && c != colour) return ' ';
      if (c != 0) colour = c;
      bits = (bits << 1) | (c != 0 ? 1 : 0);
    }
  }
  const auto& codes = glyph_codes();
  const auto found = codes.find(bits);
  return found == codes.end() ? ' ' : found->second;
}

}  // namespace

void render_frame(const Display& display, uint64_t now_clocks, Frame& frame) {
  const bool wide = display.width() == 80;
  frame.width = wide ? HIRES_WIDTH_PIXELS : GRAPHICS_WIDTH_PIXELS;
  frame.height = SCREEN_HEIGHT_PIXELS;
  // The rows are written by index into `pixels`, so the size must be right before
  // render_frame_rows() runs.
  frame.pixels.resize(static_cast<size_t>(frame.width * frame.height));
  render_frame_rows(display, now_clocks, 0, frame.height, frame);
}

void render_frame_rows(const Display& display, uint64_t now_clocks, int first_row, int end_row, Frame& frame) {
  if (display.mode() == 0) {
    // The first row rounds down and the end rounds up, so each text row touched is drawn whole:
    // pixel rows 5..8 (end_row 9) give text rows 0 and 1, which redraws pixel rows 0..15.
    render_text(display, now_clocks, first_row / CELL_PIXELS, (end_row + CELL_PIXELS - 1) / CELL_PIXELS, frame);
  } else {
    render_graphics(display, first_row, end_row, frame);
  }
}

std::vector<std::string> screen_text(const Display& display) {
  std::vector<std::string> rows;
  const int columns = display.mode() == 0 ? display.width() : display.width() == 80 ? 80 : 40;
  for (int row = 0; row < TEXT_ROWS; ++row) {
    std::string line;
    // Length in bytes of `line` up to its last non-blank character. It is not a column count,
    // since one character can take several bytes in UTF-8; cutting there never splits a character.
    size_t kept = 0;
    for (int column = 0; column < columns; ++column) {
      uint8_t code = ' ';
      if (display.mode() == 0) {
        code = display.memory().video[static_cast<size_t>(2 * (row * display.width() + column))];
      } else {
        code = graphics_cell(display, row, column);
      }
      // Code 0 is written as a space, and does not count as text when the end of the line is
      // trimmed.
      append_utf8(line, code == 0 ? U' ' : CP437_UNICODE[code]);
      if (code != ' ' && code != 0) kept = line.size();
    }
    line.resize(kept);
    rows.push_back(line);
  }
  return rows;
}

}  // namespace rebote
