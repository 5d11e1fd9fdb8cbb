// The display adapter: modes, text cursor and attributes, text output, pixels.
#include "platform/display.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/font.h"
#include "platform/number_format.h"
#include "platform/runtime_error.h"

namespace rebote {

namespace {

// Draws text and pixels straight into the video bytes of the shared Memory, laid out as character
// and attribute pairs in the text modes and as two interleaved banks of scan lines in the graphics
// modes. Printing goes from PRINT_TEXT through put_character to draw_cell, and line_end wraps and
// scrolls. A change of mode or width passes through switch_adapter, which resets the colours and
// clears the screen. Services check their arguments before changing state, and what writes to the
// screen also raises screen_writes_.
constexpr int MAX_FOREGROUND = 31;  // 16..31 are 0..15 blinking
constexpr int MAX_BACKGROUND = 15;  // only the low three bits show
constexpr int MAX_BORDER = 15;
constexpr int MAX_GRAPHICS_VALUE = 255;
constexpr uint8_t BLINK_BIT = 0x80;
constexpr uint8_t BLANK = 0x20;
constexpr int TAB_LIMIT = 256;

// A glyph row (bit 7 leftmost) in each of the four colours, as the two bytes of
// 2-bit pixels that show it, first byte first.
using CellRowBytes = std::array<uint8_t, 2>;
// Built at compile time so that drawing a cell row is one lookup and a two-byte copy. Row 0x81 in
// colour 2 gives 0x80, 0x02: the leftmost pixel lands in the top two bits of the first byte, the
// rightmost in the low two of the second. Colour 0 gives all zeros, so it erases.
constexpr std::array<std::array<CellRowBytes, 256>, 4> GLYPH_ROW_IN_COLOUR = [] {
  std::array<std::array<CellRowBytes, 256>, 4> table{};
  for (int colour = 0; colour < 4; ++colour) {
    for (int bits = 0; bits < 256; ++bits) {
      for (int i = 0; i < CELL_PIXELS; ++i) {
        if (bits & (0x80 >> i)) {
          table[static_cast<size_t>(colour)][static_cast<size_t>(bits)][static_cast<size_t>(i / 4)] |=
              static_cast<uint8_t>(colour << (6 - 2 * (i % 4)));
        }
      }
    }
  }
  return table;
}();

// Where each row of a cell lies from the cell's top-left byte: the even rows
// in the first bank, the odd ones in the second.
constexpr std::array<uint16_t, CELL_PIXELS> CELL_ROW_OFFSETS = [] {
  // Rows 0 to 3 lie at 0, 0x2000, 0x50 and 0x2050.
  std::array<uint16_t, CELL_PIXELS> offsets{};
  for (int dy = 0; dy < CELL_PIXELS; ++dy) {
    offsets[static_cast<size_t>(dy)] =
        static_cast<uint16_t>((dy & 1) * ODD_LINE_BANK + (dy >> 1) * BYTES_PER_SCAN_LINE);
  }
  return offsets;
}();

void check(bool ok, ErrorPlace place) {
  if (!ok) [[unlikely]]
    raise_runtime_error(ErrorNumber::IllegalArgument, place);
}

}  // namespace

void Display::SCREEN_MODE(int mode) {
  check(mode == 0 || mode == 1, ErrorPlace::ScreenMode);
  AdapterMode wanted = AdapterMode::Graphics320;
  // Leaving the 640-pixel mode keeps 80 columns, while leaving the 320-pixel mode gives 40.
  if (mode == 0)
    wanted = width_ == 80 && adapter_ != AdapterMode::Graphics320 ? AdapterMode::Text80 : AdapterMode::Text40;
  // Asking for the mode already shown keeps the picture, the cursor and the attribute; only the
  // graphics text colour goes back to its default.
  if (wanted == adapter_) {
    text_colour_ = DEFAULT_GRAPHICS_TEXT_COLOUR;
    return;
  }
  switch_adapter(wanted);
}

void Display::TEXT_WIDTH(int columns) {
  check(columns == 40 || columns == 80, ErrorPlace::TextWidth);
  // The current width again is a no-op, so the screen is not cleared.
  if (columns == width_) return;
  if (graphics()) {
    switch_adapter(columns == 80 ? AdapterMode::Graphics640 : AdapterMode::Graphics320);
  } else {
    switch_adapter(columns == 80 ? AdapterMode::Text80 : AdapterMode::Text40);
  }
}

void Display::switch_adapter(AdapterMode mode) {
  adapter_ = mode;
  width_ = mode == AdapterMode::Text80 || mode == AdapterMode::Graphics640 ? 80 : 40;
  attribute_ = DEFAULT_TEXT_ATTRIBUTE;
  text_colour_ = DEFAULT_GRAPHICS_TEXT_COLOUR;
  // Comes last because the clear uses the new mode and width for its layout and the reset
  // attribute for its blanks.
  CLEAR_SCREEN();
}

void Display::CLEAR_SCREEN() {
  ++screen_writes_;
  if (graphics()) {
    memory_.video.fill(0);
  } else {
    // Covers all 25 rows, including the last one, which scrolling in text mode leaves alone.
    for (int row = 1; row <= TEXT_ROWS; ++row) {
      for (int column = 1; column <= width_; ++column) {
        const uint16_t offset = text_cell_offset(row, column);
        memory_.video[offset] = BLANK;
        memory_.video[offset + 1] = attribute_;
      }
    }
  }
  row_ = 1;
  column_ = 1;
}

// An absent argument leaves its setting as it was. All three are checked before one is stored, so
// a rejected call changes nothing.
void Display::SET_COLOR(std::optional<int> foreground, std::optional<int> background, std::optional<int> third) {
  if (graphics()) {
    // Background colour and palette are accepted and have no effect: the game
    // keeps the adapter's default set of colours.
    check(!foreground || (*foreground >= 0 && *foreground <= MAX_GRAPHICS_VALUE), ErrorPlace::SetColor);
    check(!background || (*background >= 0 && *background <= MAX_GRAPHICS_VALUE), ErrorPlace::SetColor);
    check(!third || (*third >= 0 && *third <= MAX_GRAPHICS_VALUE), ErrorPlace::SetColor);
    if (third) text_colour_ = *third & 3;
    return;
  }
  check(!foreground || (*foreground >= 0 && *foreground <= MAX_FOREGROUND), ErrorPlace::SetColor);
  check(!background || (*background >= 0 && *background <= MAX_BACKGROUND), ErrorPlace::SetColor);
  check(!third || (*third >= 0 && *third <= MAX_BORDER), ErrorPlace::SetColor);
  if (foreground) {
    // Keeps the background bits and replaces colour and blink together: foreground 20 on attribute
    // 0x07 gives 4 with the blink bit, 0x84.
    attribute_ = static_cast<uint8_t>((attribute_ & 0x70) | (*foreground & 0x0F) | (*foreground > 15 ? BLINK_BIT : 0));
  }
  // Keeps foreground and blink: background 9 on 0x84 is cut to 1 and gives 0x94.
  if (background) attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | ((*background & 7) << 4));
  if (third) border_ = *third;
}

void Display::SET_CURSOR(int row, int column) {
  check(row >= 1 && row <= TEXT_ROWS && column >= 1 && column <= width_, ErrorPlace::SetCursor);
  row_ = row;
  column_ = column;
}

void Display::PRINT_TEXT(std::string_view text, bool line_end_after) {
  // A text too long for the rest of the row starts on the next one instead of being split: at
  // column 36 of 40, five characters fit (35 + 5 = 40) and six move down.
  if (static_cast<long>(column_ - 1) + static_cast<long>(text.size()) > width_) line_end();
  for (const char c : text) put_character(static_cast<uint8_t>(c));
  if (line_end_after) line_end();
}

// The trailing space counts when deciding whether the number still fits on the row.
void Display::PRINT_NUMBER(long value) { PRINT_TEXT(NUMBER_TEXT(value) + " ", false); }

void Display::TAB_TO(int n) {
  if (n < 1 || n > TAB_LIMIT) n = 1;
  // Columns past the width wrap round: 50 on a 40-column screen becomes 10. The gap is then filled
  // with blanks, which overwrite what stood there.
  const int target = ((n - 1) % width_) + 1;
  if (target < column_) line_end();
  while (column_ < target) put_character(BLANK);
}

void Display::check_graphics_for_read() const { check(graphics(), ErrorPlace::ReadPixel); }

int Display::READ_PIXEL(double x, double y) const {
  check_graphics_for_read();
  const double rx = round_half_even(x);
  const double ry = round_half_even(y);
  // Compared as doubles before the casts, since converting a value out of int's range is
  // undefined. The negated form also sends NaN to -1.
  if (!(rx >= 0 && rx < width_pixels() && ry >= 0 && ry < SCREEN_HEIGHT_PIXELS)) return -1;
  return pixel(static_cast<int>(rx), static_cast<int>(ry));
}

void Display::line_end() {
  column_ = 1;
  // Row 25 can be reached only through SET_CURSOR; a line end there scrolls and brings the cursor
  // back to row 24.
  if (row_ >= LAST_SCROLL_ROW) {
    scroll_up();
    row_ = LAST_SCROLL_ROW;
  } else {
    ++row_;
  }
}

// Steps from column 1 to the end of the row above, and stays put at the top left corner.
void Display::cursor_back() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    --row_;
    column_ = width_;
  }
}

void Display::invert_cursor_cell() {
  if (!graphics()) return;
  const int cell_width = CELL_PIXELS;
  // The highest colour value, 3 or 1 by mode. Subtracting from it is its own inverse, so a second
  // call restores the cell.
  const int mask = (1 << bits_per_pixel()) - 1;
  for (int dy = 0; dy < CELL_PIXELS; ++dy) {
    for (int dx = 0; dx < cell_width; ++dx) {
      const int x = (column_ - 1) * cell_width + dx;
      const int y = (row_ - 1) * CELL_PIXELS + dy;
      set_pixel(x, y, mask - pixel(x, y));
    }
  }
}

void Display::put_character(uint8_t code) {
  draw_cell(row_, column_, code);
  // Wraps as soon as the last column is filled, so column_ never rests beyond width_.
  if (++column_ > width_) line_end();
}

void Display::draw_cell(int row, int column, uint8_t code) {
  ++screen_writes_;
  if (!graphics()) {
    const uint16_t offset = text_cell_offset(row, column);
    memory_.video[offset] = code;
    memory_.video[offset + 1] = attribute_;
    return;
  }
  // Local copies: stores through the byte pointer could otherwise reach the glyph and the colour.
  const Glyph glyph = CP437_GLYPHS[code];
  const int colour = text_colour_;
  // Cells start on even scan lines, so every cell's rows lie at the same offsets from its first byte.
  uint8_t* video = memory_.video.data() + scan_line_offset((row - 1) * CELL_PIXELS);
  if (adapter_ == AdapterMode::Graphics640) {
    uint8_t* cell = video + (column - 1);
    // One bit a pixel lets the glyph row serve as the screen byte; any colour but 0 draws it set.
    for (size_t dy = 0; dy < CELL_PIXELS; ++dy) cell[CELL_ROW_OFFSETS[dy]] = colour != 0 ? glyph[dy] : 0;
    return;
  }
  uint8_t* cell = video + 2 * (column - 1);
  const auto& in_colour = GLYPH_ROW_IN_COLOUR[static_cast<size_t>(colour & 3)];
#pragma GCC unroll 8
  for (size_t dy = 0; dy < CELL_PIXELS; ++dy) {
    std::memcpy(cell + CELL_ROW_OFFSETS[dy], in_colour[glyph[dy]].data(), sizeof(CellRowBytes));
  }
}

void Display::scroll_up() {
  ++screen_writes_;
  if (graphics()) {
    for (int y = 0; y < SCREEN_HEIGHT_PIXELS; ++y) {
      uint8_t* line = &memory_.video[scan_line_offset(y)];
      if (y + CELL_PIXELS < SCREEN_HEIGHT_PIXELS) {
        std::memcpy(line, &memory_.video[scan_line_offset(y + CELL_PIXELS)], BYTES_PER_SCAN_LINE);
      } else {
        std::memset(line, 0, BYTES_PER_SCAN_LINE);
      }
    }
    return;
  }
  const int row_bytes = 2 * width_;
  // Moves rows 2 to 24 up by one and leaves row 25 in place; memmove is needed because source and
  // target overlap.
  std::memmove(&memory_.video[0], &memory_.video[row_bytes], static_cast<size_t>(row_bytes) * (LAST_SCROLL_ROW - 1));
  for (int column = 1; column <= width_; ++column) {
    const uint16_t offset = text_cell_offset(LAST_SCROLL_ROW, column);
    memory_.video[offset] = BLANK;
    memory_.video[offset + 1] = attribute_;
  }
}

int Display::pixel(int x, int y) const {
  const uint8_t byte = memory_.video[scan_line_offset(y) + x * bits_per_pixel() / 8];
  if (bits_per_pixel() == 1) return (byte >> (7 - (x & 7))) & 1;
  // Four pixels a byte, leftmost in the top bits: x = 5 is in byte 1 of its line, shifted by 4.
  return (byte >> (6 - 2 * (x & 3))) & 3;
}

// Rewrites only the bits of this pixel, keeping its neighbours in the byte, and cuts colour to the
// bits the mode has. The coordinates are not checked here.
void Display::set_pixel(int x, int y, int colour) {
  ++screen_writes_;
  uint8_t& byte = memory_.video[scan_line_offset(y) + x * bits_per_pixel() / 8];
  if (bits_per_pixel() == 1) {
    const int shift = 7 - (x & 7);
    byte = static_cast<uint8_t>((byte & ~(1 << shift)) | ((colour & 1) << shift));
    return;
  }
  const int shift = 6 - 2 * (x & 3);
  byte = static_cast<uint8_t>((byte & ~(3 << shift)) | ((colour & 3) << shift));
}

}  // namespace rebote
