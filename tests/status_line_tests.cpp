// The status line redrawn in place: the screen it leaves is the one a full drawing leaves.
#include <gtest/gtest.h>

#include "playfield/playfield.h"
#include "test_machine.h"

namespace rebote {
namespace {

using testing::MachineFixture;

// Two machines side by side that see the same writes: on one the line is
// redrawn by the same playfield after each change, as in the game; on the other
// each drawing is the first of a new playfield, so always a full one.
class StatusLine : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Machine* machine : {&played.machine, &fresh.machine}) machine->display.SCREEN_MODE(1);
    state = {5, 3, 1};
  }
  void draw_and_compare(const char* what) {
    fresh_state = state;
    playfield.DRAW_STATUS_LINE();
    Playfield(fresh.machine, fresh_state).DRAW_STATUS_LINE();
    EXPECT_EQ(played.machine.memory.video, fresh.machine.memory.video) << what;
    EXPECT_EQ(played.machine.display.cursor_column(), fresh.machine.display.cursor_column()) << what;
    EXPECT_EQ(played.machine.display.cursor_row(), fresh.machine.display.cursor_row()) << what;
  }
  void set(int16_t puntos, int16_t vidas, int16_t fase) {
    state.PUNTOS = puntos;
    state.VIDAS = vidas;
    state.FASE = fase;
  }

  MachineFixture played;
  MachineFixture fresh;
  GameState state;
  GameState fresh_state;
  // The same write on both displays.
  template <typename Write>
  void on_both(Write write) {
    write(played.machine.display);
    write(fresh.machine.display);
  }
  Playfield playfield{played.machine, state};
};

TEST_F(StatusLine, EveryRedrawLeavesTheScreenOfAFullDrawing) {
  draw_and_compare("first drawing");
  set(15, 3, 1);
  draw_and_compare("score up");
  set(15, 12, 1);
  draw_and_compare("more lives: longer number");
  set(15, 9, 2);
  draw_and_compare("fewer digits, next phase");
  set(-7, -1, 2);
  draw_and_compare("negative numbers");
  set(-32768, -32768, -32768);
  draw_and_compare("the smallest numbers");
  set(32767, 32767, 32767);
  draw_and_compare("the largest numbers");
  set(32767, 32767, 32767);
  draw_and_compare("nothing changed");
}

TEST_F(StatusLine, WritesOfTheDisplayInBetweenAreNotTakenAsTheOldLine) {
  draw_and_compare("first drawing");
  on_both([](Display& d) { d.CLEAR_SCREEN(); });  // as the victory screen does before drawing the line
  draw_and_compare("after a clear");
  on_both([](Display& d) { d.SET_CURSOR(5, 7); });
  draw_and_compare("after the cursor moved away, nothing written");
  on_both([](Display& d) {
    d.SET_CURSOR(1, 3);
    d.PRINT_TEXT("XYZ", false);
  });
  draw_and_compare("after text over it");
  on_both([](Display& d) { d.SET_COLOR(std::nullopt, std::nullopt, 1); });
  draw_and_compare("in another colour");
  on_both([](Display& d) { d.TEXT_WIDTH(80); });
  draw_and_compare("in the 640-pixel mode");
  on_both([](Display& d) { d.set_pixel(3, 3, 1); });
  draw_and_compare("after a pixel");
}

}  // namespace
}  // namespace rebote
