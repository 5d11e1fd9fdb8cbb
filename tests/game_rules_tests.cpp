// Rules of the playfield and the game that no other test pins but the golden runs: the cap on holes, the frames
// of the moving objects and the count of lives to the end of a game.
#include <gtest/gtest.h>

#include <algorithm>

#include "data/data_list.h"
#include "game/game.h"
#include "platform/machine.h"
#include "playfield/playfield.h"
#include "test_machine.h"

namespace rebote {
namespace {

struct PlayfieldFixture : ::testing::Test {
  testing::TestHost host;
  Machine machine{host, DATA_LIST()};
  GameState state;
  Playfield playfield{machine, state};
};

TEST_F(PlayfieldFixture, NoMoreThanNineHolesAreCut) {
  constexpr int NINE = 9;  // the rule itself, not the constant that gives it
  for (int n = 1; n <= NINE; ++n) {
    playfield.ADD_HOLE();
    EXPECT_EQ(state.HOLE_COUNT, std::min(n, MAX_HOLES));
  }
  ASSERT_EQ(state.HOLE_COUNT, NINE);
  const auto holes = state.HOLES;
  const auto video = machine.memory.video;
  playfield.ADD_HOLE();
  EXPECT_EQ(state.HOLE_COUNT, MAX_HOLES);
  EXPECT_TRUE(machine.memory.video == video) << "a tenth hole was drawn";
  for (size_t n = 1; n <= MAX_HOLES; ++n) EXPECT_EQ(state.HOLES[n].column, holes[n].column);
}

// Objects 1 to 3 alternate between two frames, 0x40 bytes apart; the fourth has a single frame.
TEST_F(PlayfieldFixture, TheFourthObjectHasASingleFrame) {
  state.FASE = MAX_OBJECTS + 1;
  playfield.SET_UP_OBJECTS();
  for (size_t i = 1; i <= MAX_OBJECTS; ++i) {
    const MovingObject& object = state.OBJECTS[i];
    const int expected = i < MAX_OBJECTS ? object.picture + 0x40 : object.picture;
    EXPECT_EQ(object.other_picture, expected) << "object " << i;
  }
  const int16_t fourth = state.OBJECTS[MAX_OBJECTS].picture;
  const int16_t first = state.OBJECTS[1].picture;
  playfield.MOVE_OBJECTS();
  EXPECT_EQ(state.OBJECTS[MAX_OBJECTS].picture, fourth);
  EXPECT_EQ(state.OBJECTS[1].picture, first + 0x40);
}

// A game starts with five lives and the end comes at the sixth loss: the count goes through 0 to -1.
TEST_F(PlayfieldFixture, TheSixthLostLifeEndsTheGame) {
  ControlKeys keys;
  KeyboardRoutine keyboard{machine};
  Game game{machine, state, playfield, keys, keyboard, nullptr};
  machine.start();
  state.VIDAS = 5;
  for (int left = 4; left >= 0; --left) {
    EXPECT_EQ(game.LOSE_LIFE(), Screen::START_PHASE) << left << " lives left";
    EXPECT_EQ(state.VIDAS, left);
  }
  EXPECT_EQ(game.LOSE_LIFE(), Screen::GAME_END);
  EXPECT_EQ(state.VIDAS, -1);
}

}  // namespace
}  // namespace rebote
