// Where things stand on the playfield: the floors, the levels of the objects and their sizes.
#pragma once

#include <cstdint>

namespace rebote {

inline constexpr int FLOOR_COLOUR = 2;  // the ball finds floors by this colour alone
inline constexpr int FLOOR_COUNT = 5;
inline constexpr int16_t TOP_FLOOR_ROW = 36;
inline constexpr int16_t FLOOR_SPACING_ROWS = 32;  // between floors, and between the objects' levels
inline constexpr int16_t BOTTOM_FLOOR_ROW = TOP_FLOOR_ROW + (FLOOR_COUNT - 1) * FLOOR_SPACING_ROWS;
// A floor tile; a hole is the same tile XORed over the floor.
inline constexpr int16_t FLOOR_ROWS = 8;
inline constexpr int16_t FLOOR_WORDS = 4;
inline constexpr int16_t HOLE_MAX_COLUMN = 72;

// The moving objects travel on five levels, one in the space above each floor.
inline constexpr int16_t TOP_LEVEL_ROW = 18;
inline constexpr int16_t BOTTOM_LEVEL_ROW = TOP_LEVEL_ROW + (FLOOR_COUNT - 1) * FLOOR_SPACING_ROWS;
inline constexpr int16_t OBJECT_ROWS = 16;
inline constexpr int16_t OBJECT_WORDS = 2;
inline constexpr int16_t OBJECT_MAX_COLUMN = 76;

inline constexpr int16_t SCREEN_BYTE_COLUMNS = 80;

}  // namespace rebote
