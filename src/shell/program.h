// The program as its hosts see it: the dispatcher that runs the screens, and a read-only view.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "game/control_keys.h"
#include "game/screen.h"
#include "platform/machine.h"
#include "shell/records.h"
#include "shell/trace.h"
#include "texts/catalog.h"

namespace rebote {

struct Rooms;

// What a host may read of a running program.
class ProgramView {
 public:
  ProgramView(const Rooms& rooms, const Screen& screen) : rooms_(rooms), screen_(screen) {}

  // The screen the program is running now; Screen::Ended once it has ended.
  Screen screen() const { return screen_; }
  // PUNTOS of the game in play, or of the game that ended last.
  int16_t score() const;
  // The game is held in its pause.
  bool paused() const;
  // How many times this run has handed the high-score table to its store.
  uint64_t records_saved() const;
  // How many times this run has finished a key redefinition.
  uint64_t keys_redefined() const;

  // The scan codes of the control keys of the moment (left, right, jump, pause).
  ControlKeyScans control_scans() const;
  // The scan codes the run started with (kept ones or the defaults); empty before start-up.
  const std::optional<ControlKeyScans>& starting_keys() const;
  int16_t VIDAS() const;
  // The high-score table of the moment.
  const RecordTable& records() const;
  // The name typed for the last record (empty before one).
  const std::string& player_name() const;
  // How often the Ctrl+keypad keys gave a life or cleared a phase since the program started.
  long assists_used() const;
  long frames_played() const;

 private:
  const Rooms& rooms_;
  const Screen& screen_;
};

class Program {
 public:
  // The program shows the texts of `texts` (Spanish unless told).
  explicit Program(Machine& machine, TraceSink* trace = nullptr, Catalog texts = Catalog());
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Before the run: the high-score table to start from and where to keep it.
  void start_with_records(const RecordTable& table, RecordStore* store);
  // Before the run: the control keys to take at start-up in place of the defaults.
  void start_with_keys(const ControlKeyScans& scans);

  // Before the run: the random sequence stands at `state` when the first game starts (a replay of a game that
  // was not the first of its session).
  void start_games_with_random_state(uint32_t state);
  // Before the run: the random sequence stands at `state` when each game starts (the day's game, played again).
  void start_every_game_with_random_state(uint32_t state);

  // Runs the main flow from START_UP until the program ends.
  void run();

  const ProgramView& view() const { return view_; }

 private:
  class Dispatcher;
  std::unique_ptr<Dispatcher> dispatcher_;
  ProgramView view_;
};

}  // namespace rebote
