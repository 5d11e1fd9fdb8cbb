// The playfield: the scenery of a phase, the status line, the holes, the moving objects and the title.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "playfield/game_state.h"

namespace rebote {

inline constexpr size_t STATUS_CELLS_CAPACITY = 96;  // more than a row of the widest mode
class StatusCells;

class Playfield {
 public:
  Playfield(Machine& machine, GameState& state) : m(machine), state(state) {}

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
  // What the status line last left on the screen, and the screen as it stood then.
  struct StatusLineShown {
    std::array<char, STATUS_CELLS_CAPACITY> cells{};
    size_t size = 0;                   // 0: nothing known
    std::array<int16_t, 3> figures{};  // the lives, phase and score the cells show
    uint64_t screen_writes = 0;
    int colour = 0;
    AdapterMode mode = AdapterMode::Text80;
  };
  void draw_status_line_in_full();
  std::optional<std::string_view> status_cells(StatusCells& cells, int width) const;

  Machine& m;
  GameState& state;
  StatusLineShown shown_status_;
};

}  // namespace rebote
