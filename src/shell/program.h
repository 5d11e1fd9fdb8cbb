// The program: the rooms it is made of, and the dispatcher that runs its screens one after another.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "game/control_keys.h"
#include "game/game.h"
#include "game/screen.h"
#include "platform/machine.h"
#include "playfield/game_state.h"
#include "shell/records.h"
#include "shell/rooms.h"
#include "shell/trace.h"

namespace rebote {

// What a host may read of a running program.
class ProgramView {
 public:
  ProgramView(const ControlKeys& keys, const GameState& state, const Game& game)
      : keys_(keys), state_(state), game_(game) {}

  // The control keys of the moment: KEY_TABLE_BASE plus a scan code, entries 1..4.
  const std::array<int16_t, CONTROL_KEY_COUNT + 1>& CONTROL_KEYS() const { return keys_.CONTROL_KEYS; }
  int16_t KEY_TABLE_BASE() const { return keys_.KEY_TABLE_BASE; }
  int16_t VIDAS() const { return state_.VIDAS; }
  long frames_played() const { return game_.frames_played(); }

 private:
  const ControlKeys& keys_;
  const GameState& state_;
  const Game& game_;
};

class Program {
 public:
  explicit Program(Machine& machine, TraceSink* trace = nullptr);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Before the run: the high-score table to start from and where to keep it.
  void start_with_records(const RecordTable& table, const RecordStore* store) {
    rooms_.records.start_with(table, store);
  }

  // Runs the main flow from START_UP until the program ends.
  void run();

  const ProgramView& view() const { return view_; }

 private:
  struct ScreenEntry {
    Screen screen;
    std::string_view name;
    std::function<Screen()> handler;
  };
  std::array<ScreenEntry, SCREEN_COUNT> screen_table();
  Screen enter(Screen screen);

  Machine& m;
  TraceSink* trace_ = nullptr;
  Rooms rooms_;
  ProgramView view_{rooms_.keys, rooms_.state, rooms_.game};
  std::array<ScreenEntry, SCREEN_COUNT> screens_;
};

}  // namespace rebote
