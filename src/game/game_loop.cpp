// One game: its start, the start of every phase, the frame loop and the frame lines of the trace.
#include "game/ball_rules.h"
#include "game/game.h"
#include "lowlevel/block_routines.h"
#include "lowlevel/pictures.h"
#include "platform/scan_codes.h"

namespace rebote {

namespace {

// Runs a game from fresh score and lives through its phases, one frame at a time, and gives back
// the next screen whenever play leaves the frame loop. START_PHASE lays out a phase and repeats
// GAME_FRAME until it answers something other than Next, which screen_after turns into a Screen.
// The steps share one GameState, and since the ball is drawn by XOR, its OLD_ fields must match
// what stands on the screen.
constexpr int16_t START_PUNTOS = 0;
constexpr int16_t START_FASE = 1;
// LOSE_LIFE ends the game only when VIDAS falls below zero, so without extra lives 5 allows six
// losses: down to 0, then -1.
constexpr int16_t START_VIDAS = 5;
constexpr int16_t LAST_FASE = 6;
constexpr double FRAME_DELAY_SECONDS = 0.06;  // one clock tick
constexpr int EXTRA_LIFE_HIGH_HZ = 1000;
constexpr int EXTRA_LIFE_LOW_HZ = 500;
constexpr double EXTRA_LIFE_TONE_TICKS = 0.1;

Screen screen_after(FrameOutcome outcome) {
  switch (outcome) {
    case FrameOutcome::LoseLife: return Screen::LOSE_LIFE;
    case FrameOutcome::PhaseCleared: return Screen::PHASE_CLEARED;
    case FrameOutcome::Terminate: return Screen::TERMINAR;
    case FrameOutcome::Next: break;
  }
  return Screen::TERMINAR;
}

// Marks the game as held in its pause for as long as it lives.
class PauseMark {
 public:
  explicit PauseMark(bool& paused) : paused_(paused) { paused_ = true; }
  PauseMark(const PauseMark&) = delete;
  PauseMark& operator=(const PauseMark&) = delete;
  // Runs on scope exit, so the flag is cleared even if the wait for a key throws.
  ~PauseMark() { paused_ = false; }

 private:
  bool& paused_;
};

}  // namespace

Screen Game::JUGAR() {
  state.PUNTOS = START_PUNTOS;
  state.FASE = START_FASE;
  state.VIDAS = START_VIDAS;
  // PEEK always reads the work segment.
  return Screen::START_PHASE;
}

Screen Game::START_PHASE() {
  // PHASE_CLEARED has already raised FASE, so clearing phase 6 arrives here with 7 and ends in the
  // congratulation.
  if (state.FASE > LAST_FASE) return Screen::ENHORABUENA;
  playfield_.DRAW_PHASE();
  state.HOLE_COUNT = 0;
  playfield_.ADD_HOLE();
  playfield_.SET_UP_OBJECTS();
  state.BALL_Y = BALL_START_Y;
  state.BALL_X = BALL_START_X;
  state.KNOCKOUT_COUNT = 0;
  state.JUMP_COUNT = BALL_START_JUMP_COUNT;
  state.BALL_PICTURE = PIC_BALL;
  state.OLD_PICTURE = state.BALL_PICTURE;
  state.OLD_Y = state.BALL_Y;
  state.OLD_X = state.BALL_X;
  // Draws the ball once before the first frame, because REDRAW_BALL starts by XORing the old
  // picture away. Without this, that first erase would paint a ball instead.
  WINXOR(m.memory, state.BALL_Y, state.BALL_X, BALL_ROWS, BALL_WORDS, state.OLD_PICTURE);
  FrameOutcome outcome = FrameOutcome::Next;
  while (outcome == FrameOutcome::Next) outcome = GAME_FRAME();
  return screen_after(outcome);
}

FrameOutcome Game::GAME_FRAME() {
  ++frame_count_;
  const FrameOutcome ball = BALL_STEP();
  if (ball != FrameOutcome::Next) {
    report_frame();
    return ball;
  }
  // Must follow BALL_STEP, which reads the screen's pixels. A lost ball returns before this, so
  // OLD_X and OLD_Y still name the drawn ball that LOSE_LIFE erases.
  REDRAW_BALL();
  playfield_.MOVE_OBJECTS();
  if (state.OBJECT_HIT != 0) {
    report_frame();
    return FrameOutcome::LoseLife;
  }
  playfield_.MOVE_HOLES();
  report_frame();
  m.DELAY(FRAME_DELAY_SECONDS);
  if (held(SCAN_ESC)) return FrameOutcome::Terminate;
  // Tested once per frame, so holding both keys gives a life each frame. The new life shows in the
  // next frame's record.
  if (held(SCAN_KEYPAD_PLUS) && held(SCAN_CTRL)) {
    ++assists_;
    state.VIDAS = saturating_add(state.VIDAS, 1);
    playfield_.DRAW_STATUS_LINE();
    m.TONE(EXTRA_LIFE_HIGH_HZ, EXTRA_LIFE_TONE_TICKS);
    m.TONE(EXTRA_LIFE_LOW_HZ, EXTRA_LIFE_TONE_TICKS);
  }
  if (held(SCAN_KEYPAD_MINUS) && held(SCAN_CTRL)) {
    ++assists_;
    return FrameOutcome::PhaseCleared;
  }
  // Tested again after every key, so play resumes only once the pause key reads as up.
  while (m.PEEK(keys_.CONTROL_KEYS[PAUSA]) != 0) {
    const PauseMark held(paused_);
    keyboard_.WAIT_KEY();
  }
  return FrameOutcome::Next;
}

bool Game::held(int scan) const { return m.PEEK(keys_.KEY_TABLE_BASE + scan) != 0; }

// The frame line of the trace: the state as the frame leaves it.
void Game::report_frame() {
  if (trace_ == nullptr) return;
  FrameRecord& r = frame_record_;
  r.tick = m.tick();
  r.frame = frame_count_;
  r.FASE = state.FASE;
  r.VIDAS = state.VIDAS;
  r.PUNTOS = state.PUNTOS;
  r.BALL_X = state.BALL_X;
  r.BALL_Y = state.BALL_Y;
  r.JUMP_COUNT = state.JUMP_COUNT;
  r.KNOCKOUT_COUNT = state.KNOCKOUT_COUNT;
  r.HOLE_COUNT = state.HOLE_COUNT;
  r.OBJECT_HIT = state.OBJECT_HIT;
  r.holes.clear();
  // Holes and objects are numbered from 1; entry 0 is not reported.
  for (int n = 1; n <= state.HOLE_COUNT; ++n) {
    const Hole& h = state.HOLES[static_cast<size_t>(n)];
    r.holes.push_back({h.row, h.column, h.step});
  }
  r.objects.clear();
  for (int i = 1; i <= objects_in_phase(state.FASE); ++i) {
    const MovingObject& o = state.OBJECTS[static_cast<size_t>(i)];
    r.objects.push_back({o.row, o.column});
  }
  trace_->frame(r);
}

}  // namespace rebote
