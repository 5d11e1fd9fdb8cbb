// The ball on the screen: its step against the pixels and keys of the moment, and its redraw.
#include "game/ball_rules.h"
#include "game/game.h"
#include "lowlevel/block_routines.h"

namespace rebote {

namespace {

constexpr int LANDING_HZ = 500;
constexpr double LANDING_TONE_TICKS = 0.1;
constexpr int JUMP_FIRST_HZ = 2000;
constexpr int JUMP_LAST_HZ = 3000;
constexpr int JUMP_STEP_HZ = 100;
constexpr double JUMP_TONE_TICKS = 0.06;

// The ball's step seen from the program: the screen's pixels, the key-state
// table, the speaker, the holes and the status line.
class ScreenBallWorld : public BallWorld {
 public:
  ScreenBallWorld(Machine& machine, Playfield& playfield, const ControlKeys& keys)
      : m(machine), playfield_(playfield), keys_(keys) {}
  int read_pixel(int x, int y) override { return m.display.read_pixel(x, y); }
  bool key_held(int control_key) override { return m.PEEK(keys_.CONTROL_KEYS[static_cast<size_t>(control_key)]) != 0; }
  void landing_tone() override { m.TONE(LANDING_HZ, LANDING_TONE_TICKS); }
  void jump_tones() override {
    for (int f = JUMP_FIRST_HZ; f <= JUMP_LAST_HZ; f += JUMP_STEP_HZ) m.TONE(f, JUMP_TONE_TICKS);
  }
  void head_hit() override {
    playfield_.ADD_HOLE();
    m.BEEP();
  }
  void draw_status_line() override { playfield_.DRAW_STATUS_LINE(); }

 private:
  Machine& m;
  Playfield& playfield_;
  const ControlKeys& keys_;
};

}  // namespace

FrameOutcome Game::BALL_STEP() {
  ScreenBallWorld world(m, playfield_, keys_);
  switch (ball_step(state, world)) {
    case BallOutcome::BallLost: return FrameOutcome::LoseLife;
    case BallOutcome::TopReached: return FrameOutcome::PhaseCleared;
    case BallOutcome::GoOn: break;
  }
  return FrameOutcome::Next;
}

// Both blocks are XORed in every frame, also when place and picture stay the same.
void Game::REDRAW_BALL() {
  WINXOR(m.memory, state.OLD_Y, state.OLD_X, BALL_ROWS, BALL_WORDS, state.OLD_PICTURE);
  WINXOR(m.memory, state.BALL_Y, state.BALL_X, BALL_ROWS, BALL_WORDS, state.BALL_PICTURE);
  state.OLD_Y = state.BALL_Y;
  state.OLD_X = state.BALL_X;
  state.OLD_PICTURE = state.BALL_PICTURE;
}

}  // namespace rebote
