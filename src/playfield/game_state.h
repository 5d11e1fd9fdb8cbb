// The game's variables, shared by the game and the playfield: score, lives, phase, ball, holes, objects.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace rebote {

inline constexpr int MAX_HOLES = 9;
inline constexpr int MAX_OBJECTS = 4;

// A gap travelling along the floors: a floor tile XORed over the floor.
struct Hole {
  int16_t step = 0;    // byte columns per move, -2 or +2
  int16_t column = 0;  // left byte column, even, 0..72
  int16_t row = 0;     // top row of the floor that holds it
};

// A sharp thing travelling through the spaces above the floors.
struct MovingObject {
  int16_t picture = 0;        // offset of the frame shown now
  int16_t other_picture = 0;  // offset of the frame for the next step
  int16_t row = 0;            // top row, one of the five levels
  int16_t column = 0;         // left byte column, 0..76
  int16_t step = 0;           // byte columns per move, -2 or +2
};

struct GameState {
  int16_t PUNTOS = 0;
  int16_t VIDAS = 0;
  int16_t FASE = 0;
  int16_t BALL_X = 0;
  int16_t BALL_Y = 0;
  int16_t OLD_X = 0;
  int16_t OLD_Y = 0;
  int16_t OLD_PICTURE = 0;
  int16_t BALL_PICTURE = 0;
  int16_t JUMP_COUNT = 0;
  int16_t KNOCKOUT_COUNT = 0;
  int16_t HOLE_COUNT = 0;
  int16_t OBJECT_HIT = 0;
  int16_t CONTACT = 0;
  int16_t OBJ_X = 0;  // the moving object being compared with the ball
  int16_t OBJ_Y = 0;
  std::array<Hole, MAX_HOLES + 1> HOLES{};              // entries 1..9
  std::array<MovingObject, MAX_OBJECTS + 1> OBJECTS{};  // entries 1..4
};

// Score and lives stop at the largest 16-bit value instead of wrapping round
// to a negative number.
inline int16_t saturating_add(int16_t value, int amount) {
  const int sum = value + amount;
  if (sum > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (sum < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(sum);
}

// The number of moving objects in play in a phase: none in the first, one more
// in each following phase, at most four.
inline int objects_in_phase(int16_t fase) {
  const int count = fase - 1;
  if (count < 0) return 0;
  return count > MAX_OBJECTS ? MAX_OBJECTS : count;
}

}  // namespace rebote
