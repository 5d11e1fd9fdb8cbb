// Text at a place on the screen, the way every screen around the game writes it.
#pragma once

#include <string_view>

#include "platform/display.h"

namespace rebote {

// Writes text at a row and column, with a line end unless told otherwise.
inline void print_line_at(Display& display, int row, int column, std::string_view text, bool line_end = true) {
  display.SET_CURSOR(row, column);
  display.PRINT_TEXT(text, line_end);
}

}  // namespace rebote
