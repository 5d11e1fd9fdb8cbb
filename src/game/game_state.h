// The game's variables: score, lives, phase, the ball, the holes and the moving objects.
#pragma once

#include <cstdint>

namespace rebote {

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
};

}  // namespace rebote
