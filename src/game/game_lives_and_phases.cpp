// Losing a life, clearing a phase and the points they bring.
#include "game/ball_rules.h"
#include "game/game.h"
#include "lowlevel/block_routines.h"
#include "lowlevel/pictures.h"

namespace rebote {

namespace {

constexpr int LOSS_FRAMES = 5;
constexpr int LOSS_FIRST_HZ = 1000;
constexpr int LOSS_LAST_HZ = 2000;
constexpr int LOSS_STEP_HZ = 100;
constexpr double LOSS_TONE_TICKS = 0.1;
constexpr double LOSS_WAIT_SECONDS = 0.06;  // one clock tick after each tone
constexpr int SWEEP_FIRST_HZ = 1000;
constexpr int SWEEP_LAST_HZ = 4000;
constexpr int SWEEP_STEP_HZ = 30;
constexpr int SWEEP_MIRROR_HZ = 5000;  // the falling sweep plays this minus the rising one
constexpr double SWEEP_TONE_TICKS = 0.1;
constexpr int BONUS_STEPS = 20;
constexpr int BONUS_STEP_POINTS = 25;
constexpr int BONUS_HIGH_HZ = 1000;
constexpr int BONUS_LOW_HZ = 400;
constexpr double BONUS_TONE_TICKS = 0.1;

}  // namespace

// The ball bursts where it stands, in five frames of eleven rising tones each.
Screen Game::LOSE_LIFE() {
  WINXOR(m.memory, state.OLD_Y, state.OLD_X, BALL_ROWS, BALL_WORDS, state.OLD_PICTURE);
  for (int i = 0; i < LOSS_FRAMES; ++i) {
    const auto picture = static_cast<int16_t>(PIC_LOSS + PIC_LOSS_FRAME_BYTES * i);
    WINXOR(m.memory, state.BALL_Y, state.BALL_X, BALL_ROWS, BALL_WORDS, picture);
    for (int f = LOSS_FIRST_HZ; f <= LOSS_LAST_HZ; f += LOSS_STEP_HZ) {
      m.TONE(f, LOSS_TONE_TICKS);
      m.DELAY(LOSS_WAIT_SECONDS);
    }
    WINXOR(m.memory, state.BALL_Y, state.BALL_X, BALL_ROWS, BALL_WORDS, picture);
  }
  state.VIDAS = saturating_add(state.VIDAS, -1);
  return state.VIDAS < 0 ? Screen::GAME_END : Screen::START_PHASE;
}

// Two interleaved sweeps, then the bonus counted up on the status line.
Screen Game::PHASE_CLEARED() {
  for (int f = SWEEP_FIRST_HZ; f <= SWEEP_LAST_HZ; f += SWEEP_STEP_HZ) {
    m.TONE(SWEEP_MIRROR_HZ - f, SWEEP_TONE_TICKS);
    m.TONE(f, SWEEP_TONE_TICKS);
  }
  for (int i = 0; i < BONUS_STEPS; ++i) {
    state.PUNTOS = saturating_add(state.PUNTOS, BONUS_STEP_POINTS);
    m.TONE(BONUS_HIGH_HZ, BONUS_TONE_TICKS);
    m.TONE(BONUS_LOW_HZ, BONUS_TONE_TICKS);
    playfield_.DRAW_STATUS_LINE();
  }
  state.FASE = static_cast<int16_t>(state.FASE + 1);
  return Screen::START_PHASE;
}

}  // namespace rebote
