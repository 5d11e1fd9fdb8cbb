// The game: its start, the phases, the frame loop, the ball, collisions, lives and score.
#pragma once

#include "game/control_keys.h"
#include "game/frame_record.h"
#include "game/screen.h"
#include "lowlevel/keyboard_routine.h"
#include "platform/machine.h"
#include "playfield/game_state.h"
#include "playfield/playfield.h"

namespace rebote {

// How a game frame ends.
enum class FrameOutcome { Next, LoseLife, PhaseCleared, Terminate };

class Game {
 public:
  Game(Machine& machine, GameState& state, Playfield& playfield, const ControlKeys& keys, KeyboardRoutine& keyboard,
       FrameSink* trace)
      : m(machine), state(state), playfield_(playfield), keys_(keys), keyboard_(keyboard), trace_(trace) {}

  Screen JUGAR();
  Screen START_PHASE();
  FrameOutcome GAME_FRAME();
  Screen LOSE_LIFE();
  Screen PHASE_CLEARED();
  FrameOutcome BALL_STEP();
  void REDRAW_BALL();

  long frames_played() const { return frame_count_; }
  // How often the Ctrl+keypad keys gave a life or cleared a phase since the program started.
  long assists_used() const { return assists_; }
  // The game is held in its pause (waiting for a key while the pause key is down).
  bool paused() const { return paused_; }

 private:
  bool held(int scan) const;
  void report_frame();

  Machine& m;
  GameState& state;
  Playfield& playfield_;
  const ControlKeys& keys_;
  KeyboardRoutine& keyboard_;
  FrameSink* trace_ = nullptr;
  long frame_count_ = 0;  // game frames since the program started
  long assists_ = 0;      // Ctrl+keypad lives and phases since the program started
  bool paused_ = false;
  FrameRecord frame_record_;  // reused for every frame line of the trace
};

}  // namespace rebote
