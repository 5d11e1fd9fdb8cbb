// The moving objects: placing them at the start of a life, moving them, and their touch with the ball.
#include <utility>

#include "data/data_list.h"
#include "lowlevel/block_routines.h"
#include "lowlevel/random_below.h"
#include "playfield/geometry.h"
#include "playfield/playfield.h"
#include "playfield/travel.h"

namespace rebote {

namespace {

constexpr int16_t OBJECT_STEP_COLUMNS = 2;
constexpr int16_t SECOND_FRAME_BYTES = 0x40;
constexpr int START_LEVEL_CHOICES = 4;    // never the lowest level at the start
constexpr int START_COLUMN_CHOICES = 76;  // columns 0..75
constexpr int LAST_LEFTWARD_OBJECT = 2;   // objects 1 and 2 travel left, 3 and 4 right

}  // namespace

void Playfield::SET_UP_OBJECTS() {
  if (state.FASE == 1) return;
  m.data().RESTORE_TO(ITEM_OBJECT_PICTURES);
  const int count = objects_in_phase(state.FASE);
  for (int i = 1; i <= count; ++i) {
    MovingObject object;
    object.picture = static_cast<int16_t>(m.data().READ_NUMBER());
    object.row = static_cast<int16_t>(TOP_LEVEL_ROW + FLOOR_SPACING_ROWS * random_below(m, START_LEVEL_CHOICES));
    object.column = static_cast<int16_t>(random_below(m, START_COLUMN_CHOICES));
    WINXOR(m.memory, object.row, object.column, OBJECT_ROWS, OBJECT_WORDS, object.picture);
    object.other_picture = i < MAX_OBJECTS ? static_cast<int16_t>(object.picture + SECOND_FRAME_BYTES) : object.picture;
    object.step = i <= LAST_LEFTWARD_OBJECT ? -OBJECT_STEP_COLUMNS : OBJECT_STEP_COLUMNS;
    state.OBJECTS[static_cast<size_t>(i)] = object;
  }
}

// Every object is moved, drawn and compared with the ball, also after one has touched it.
void Playfield::MOVE_OBJECTS() {
  state.OBJECT_HIT = 0;
  if (state.FASE == 1) return;
  const int count = objects_in_phase(state.FASE);
  for (int i = 1; i <= count; ++i) {
    MovingObject& object = state.OBJECTS[static_cast<size_t>(i)];
    WINXOR(m.memory, object.row, object.column, OBJECT_ROWS, OBJECT_WORDS, object.picture);
    std::swap(object.picture, object.other_picture);
    advance_object(object);
    WINXOR(m.memory, object.row, object.column, OBJECT_ROWS, OBJECT_WORDS, object.picture);
    state.OBJ_Y = object.row;
    state.OBJ_X = object.column;
    state.CONTACT = contact(state.BALL_X, state.BALL_Y, state.OBJ_X, state.OBJ_Y);
    if (state.CONTACT == 1) state.OBJECT_HIT = 1;
  }
}

}  // namespace rebote
