// The playfield: the scenery of a phase, the status line, the holes, the moving objects and the title.
#pragma once

#include <cstdint>
#include <string>

#include "lowlevel/pictures.h"
#include "platform/machine.h"
#include "playfield/game_state.h"
#include "texts/catalog.h"

namespace rebote {

// The touch of a moving object and the ball, which the objects' move asks for
// each object in turn (OBJ_X and OBJ_Y set, CONTACT read back).
class ObjectContact {
 public:
  virtual ~ObjectContact() = default;
  virtual void CONTACT_TEST() = 0;
};

class Playfield {
 public:
  Playfield(Machine& machine, GameState& state, ObjectContact& contact, const Catalog& texts);

  void DRAW_PHASE();
  void DRAW_STATUS_LINE();
  void ADD_HOLE();
  void MOVE_HOLES();
  void SET_UP_OBJECTS();
  void MOVE_OBJECTS();
  void DRAW_TITLE();

  // The score in decimal with leading zeros to five digits.
  static std::string SCORE_TEXT(int16_t n);

 private:
  Machine& m;
  GameState& state;
  ObjectContact& contact_;
  // The status line's labels, looked up once.
  const std::string lives_label_;
  const std::string phase_label_;
  const std::string score_label_;
  const BannerWords& banner_2_;  // the form of banner 2 in the run's language
};

}  // namespace rebote
