// The ball's decisions, free of any screen.
#pragma once

#include <cstdint>

#include "playfield/game_state.h"
#include "playfield/geometry.h"

namespace rebote {

inline constexpr int BALL_SIZE_PIXELS = 16;
inline constexpr int PIXELS_PER_COLUMN = 4;
inline constexpr int PIXELS_PER_WORD = 8;
inline constexpr int16_t BALL_ROWS = BALL_SIZE_PIXELS;
inline constexpr int16_t BALL_WORDS = BALL_SIZE_PIXELS / PIXELS_PER_WORD;
inline constexpr int16_t BALL_START_X = 38;
inline constexpr int16_t BALL_START_Y = BOTTOM_FLOOR_ROW - BALL_ROWS;  // resting on the bottom floor
inline constexpr int16_t BALL_START_JUMP_COUNT = 3;
inline constexpr int16_t BALL_LOST_BELOW_Y = BOTTOM_FLOOR_ROW;  // a falling ball past this row is lost
inline constexpr int16_t TOP_REACHED_BELOW_Y = 8;               // a rising ball above this row is out at the top
inline constexpr int16_t BALL_MAX_X = 72;
inline constexpr int16_t JUMP_RISING_FRAMES = 12;
inline constexpr int JUMP_POINTS = 5;
inline constexpr int16_t LONG_FALL_BELOW = -8;  // a landing after more frames of fall than this
inline constexpr int16_t LONG_FALL_KNOCKOUT_FRAMES = 20;
inline constexpr int16_t HEAD_HIT_KNOCKOUT_FRAMES = 10;

enum class BallOutcome { GoOn, BallLost, TopReached };

// What the ball's step asks of and does to the world around it, in the order
// the step makes the calls.
class BallWorld {
 public:
  virtual ~BallWorld() = default;
  virtual int read_pixel(int x, int y) = 0;
  virtual bool key_held(int control_key) = 0;  // IZQUIERDA, DERECHA or SALTO
  virtual void landing_tone() = 0;
  virtual void jump_tones() = 0;
  virtual void head_hit() = 0;  // one more hole is cut, then the beep
  virtual void draw_status_line() = 0;
};

// One step of the ball: vertical move, floor tests, landing or head hit,
// sideways move and knock-out countdown. Picture offsets are those of the
// graphics file.
BallOutcome ball_step(GameState& state, BallWorld& world);

// The parts of the step, each on the state alone.
BallOutcome fall_two_rows(GameState& state);
BallOutcome rise(GameState& state);
void land(GameState& state);
void start_jump(GameState& state);
void hit_floor_from_below(GameState& state);
int16_t move_sideways(int16_t ball_x, bool left_held, bool right_held);
void count_down_knockout(GameState& state);

}  // namespace rebote
