// How holes and moving objects travel along the five floors and levels, free of any screen.
#pragma once

#include "playfield/game_state.h"

namespace rebote {

// One move of a hole along the five floors read as one band, and of an object
// along the five levels.
void advance_hole(Hole& hole);
void advance_object(MovingObject& object);

}  // namespace rebote
