// The display adapter: modes, text cursor and attributes, text output, pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/memory.h"

namespace rebote {

inline constexpr int TEXT_ROWS = 25;
inline constexpr int LAST_SCROLL_ROW = 24;  // line ends never move the cursor below this row
inline constexpr int GRAPHICS_WIDTH_PIXELS = 320;
inline constexpr int HIRES_WIDTH_PIXELS = 640;
inline constexpr int SCREEN_HEIGHT_PIXELS = 200;
inline constexpr int CELL_PIXELS = 8;
inline constexpr int BYTES_PER_SCAN_LINE = 80;
inline constexpr uint16_t ODD_LINE_BANK = 0x2000;
inline constexpr uint8_t DEFAULT_TEXT_ATTRIBUTE = 0x07;  // light grey on black
inline constexpr int DEFAULT_GRAPHICS_TEXT_COLOUR = 3;

// What the adapter is showing: the text modes by width, the 4-colour graphics
// mode, and the 2-colour 640-pixel mode (reached only by asking for 80 columns
// in graphics mode).
enum class AdapterMode { Text40, Text80, Graphics320, Graphics640 };

class Display {
 public:
  explicit Display(Memory& memory) : memory_(memory) {}

  // The services, under their own names.
  void SCREEN_MODE(int mode);
  void TEXT_WIDTH(int columns);
  void CLEAR_SCREEN();
  void SET_COLOR(std::optional<int> foreground, std::optional<int> background = std::nullopt,
                 std::optional<int> third = std::nullopt);
  void SET_CURSOR(int row, int column);
  void PRINT_TEXT(std::string_view text, bool line_end);
  void PRINT_NUMBER(long value);
  void TAB_TO(int column);
  int READ_PIXEL(double x, double y) const;
  // The same for whole coordinates, which need no rounding.
  int read_pixel(int x, int y) const {
    check_graphics_for_read();
    if (x < 0 || x >= width_pixels() || y < 0 || y >= SCREEN_HEIGHT_PIXELS) return -1;
    return pixel(x, y);
  }
  // The function-key legend is hidden from the start and never shown, so
  // hiding it changes nothing; row 25 stays free for text.
  void HIDE_KEY_LINE() {}

  // For the line editor: step the cursor back one cell, and mark or unmark the
  // cell at the cursor by turning every colour c into 3 - c.
  void cursor_back();
  void invert_cursor_cell();
  void line_end();

  AdapterMode adapter_mode() const { return adapter_; }
  bool graphics_mode() const { return graphics(); }
  int mode() const { return adapter_ == AdapterMode::Text40 || adapter_ == AdapterMode::Text80 ? 0 : 1; }
  int width() const { return width_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  uint8_t text_attribute() const { return attribute_; }
  int text_colour() const { return text_colour_; }
  int border_colour() const { return border_; }
  const Memory& memory() const { return memory_; }

  // One cell drawn with the current colours, the cursor left where it is.
  void draw_text_cell(int row, int column, uint8_t code) { draw_cell(row, column, code); }
  // Moves on whenever the display itself writes to the screen (text, clears,
  // scrolls, pixels), so that a caller that remembers what it drew knows
  // whether the screen may since have changed under it.
  uint64_t screen_writes() const { return screen_writes_; }

  // Pixel access in the graphics modes (x, y inside the screen).
  int pixel(int x, int y) const;
  void set_pixel(int x, int y, int colour);
  static uint16_t scan_line_offset(int y) {
    return static_cast<uint16_t>((y & 1) * ODD_LINE_BANK + BYTES_PER_SCAN_LINE * (y >> 1));
  }

 private:
  void switch_adapter(AdapterMode mode);
  void put_character(uint8_t code);
  void draw_cell(int row, int column, uint8_t code);
  void scroll_up();
  bool graphics() const { return mode() == 1; }
  void check_graphics_for_read() const;
  int width_pixels() const { return adapter_ == AdapterMode::Graphics640 ? HIRES_WIDTH_PIXELS : GRAPHICS_WIDTH_PIXELS; }
  int bits_per_pixel() const { return adapter_ == AdapterMode::Graphics640 ? 1 : 2; }
  uint16_t text_cell_offset(int row, int column) const {
    return static_cast<uint16_t>(2 * ((row - 1) * width_ + (column - 1)));
  }

  Memory& memory_;
  AdapterMode adapter_ = AdapterMode::Text80;
  int width_ = 80;
  int row_ = 1;
  int column_ = 1;
  uint8_t attribute_ = DEFAULT_TEXT_ATTRIBUTE;
  int text_colour_ = DEFAULT_GRAPHICS_TEXT_COLOUR;
  int border_ = 0;
  uint64_t screen_writes_ = 0;
};

}  // namespace rebote
