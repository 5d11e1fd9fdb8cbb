// The ball on the screen: its step against the pixels and keys of the moment, and its redraw.
#include "game/ball_rules.h"
#include "shell/program.h"

namespace rebote {

namespace {

constexpr int LANDING_HZ = 500;
constexpr double LANDING_TONE_TICKS = 0.1;
constexpr int JUMP_FIRST_HZ = 2000;
constexpr int JUMP_LAST_HZ = 3000;
constexpr int JUMP_STEP_HZ = 100;
constexpr double JUMP_TONE_TICKS = 0.06;
constexpr int16_t BALL_ROWS = 16;
constexpr int16_t BALL_WORDS = 2;

// The ball's step seen from the program: the screen's pixels, the key-state
// table, the speaker, the holes and the status line.
class ScreenBallWorld : public BallWorld {
 public:
  explicit ScreenBallWorld(Program& program) : p_(program) {}
  int read_pixel(int x, int y) override { return p_.m.display.READ_PIXEL(x, y); }
  bool key_held(int control_key) override {
    return p_.PEEK(p_.CONTROL_KEYS[static_cast<size_t>(control_key)]) != 0;
  }
  void landing_tone() override { p_.m.TONE(LANDING_HZ, LANDING_TONE_TICKS); }
  void jump_tones() override {
    for (int f = JUMP_FIRST_HZ; f <= JUMP_LAST_HZ; f += JUMP_STEP_HZ) p_.m.TONE(f, JUMP_TONE_TICKS);
  }
  void head_hit() override {
    p_.ADD_HOLE();
    p_.m.BEEP();
  }
  void draw_status_line() override { p_.DRAW_STATUS_LINE(); }

 private:
  Program& p_;
};

}  // namespace

FrameOutcome Program::BALL_STEP() {
  ScreenBallWorld world(*this);
  switch (ball_step(state, world)) {
    case BallOutcome::BallLost: return FrameOutcome::LoseLife;
    case BallOutcome::TopReached: return FrameOutcome::PhaseCleared;
    case BallOutcome::GoOn: break;
  }
  return FrameOutcome::Next;
}

// Both blocks are XORed in every frame, also when place and picture stay the same.
void Program::REDRAW_BALL() {
  WINXOR(state.OLD_Y, state.OLD_X, BALL_ROWS, BALL_WORDS, state.OLD_PICTURE);
  WINXOR(state.BALL_Y, state.BALL_X, BALL_ROWS, BALL_WORDS, state.BALL_PICTURE);
  state.OLD_Y = state.BALL_Y;
  state.OLD_X = state.BALL_X;
  state.OLD_PICTURE = state.BALL_PICTURE;
}

}  // namespace rebote
