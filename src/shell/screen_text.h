// Text at a place on the screen, the way every screen around the game writes it.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "texts/texts.h"

namespace rebote {

// Writes text at a row and column, with a line end unless told otherwise.
inline void print_line_at(Display& display, int row, int column, std::string_view text, bool line_end = true) {
  display.SET_CURSOR(row, column);
  display.PRINT_TEXT(text, line_end);
}

// Writes text in its place: at the place's row, left, centred or right-aligned in its box.
inline void print_placed(Display& display, const Place& place, std::string_view text, bool line_end = true) {
  print_line_at(display, place.row, place.start_column(static_cast<int>(text.size())), text, line_end);
}

// Text centred in blanks as wide as its box (a title band).
inline std::string padded_to(const Place& place, std::string_view text) {
  const int length = static_cast<int>(text.size());
  const size_t left = static_cast<size_t>(place.start_column(length) - place.column);
  const size_t right = static_cast<size_t>(std::max(0, place.width - length - static_cast<int>(left)));
  return std::string(left, ' ') + std::string(text) + std::string(right, ' ');
}

}  // namespace rebote
