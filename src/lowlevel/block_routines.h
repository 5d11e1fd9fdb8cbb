// Moving rectangles of pictures from the work segment onto the screen, by copy or XOR.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace rebote {

// The start of every screen row comes from the row table at the start of the
// work segment; nothing is clipped. Offsets wrap within their 64 KiB area and
// the screen offset within the 16 KiB video buffer.
void WINPOKE(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture);
void WINXOR(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture);

}  // namespace rebote
