// How holes and moving objects travel along the five floors and levels, and an object's touch with the ball, free of
// any screen.
#pragma once

#include "playfield/game_state.h"

namespace rebote {

// One move of a hole along the five floors read as one band, and of an object
// along the five levels.
void advance_hole(Hole& hole);
void advance_object(MovingObject& object);

// 1 when a 16x16 object at (obj_y, obj_x) touches the ball at (ball_y, ball_x).
int16_t contact(int16_t ball_x, int16_t ball_y, int16_t obj_x, int16_t obj_y);

}  // namespace rebote
