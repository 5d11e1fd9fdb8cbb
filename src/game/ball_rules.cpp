// The ball's decisions, free of any screen.
#include "game/ball_rules.h"

#include "game/control_keys.h"
#include "lowlevel/pictures.h"

namespace rebote {

namespace {

constexpr int16_t FALL_ROWS_PER_FRAME = 2;
constexpr int16_t RISE_ROWS_PER_FRAME = 2;
constexpr int16_t FAST_RISE_EXTRA_ROWS = 2;
constexpr int16_t FAST_RISE_ABOVE_COUNT = 4;  // rising frames left above this climb 4 rows
constexpr int16_t SIDEWAYS_COLUMNS = 2;
constexpr int BALL_MIDDLE_PIXEL = 7;

// Probes the bottom corners at the place the ball has just moved to, so fall_two_rows() must run
// first; floor under one corner is enough.
bool floor_below(const GameState& s, BallWorld& world) {
  const int y = s.BALL_Y + BALL_SIZE_PIXELS - 1;
  const int x = PIXELS_PER_COLUMN * s.BALL_X;
  return world.read_pixel(x, y) == FLOOR_COLOUR || world.read_pixel(x + BALL_SIZE_PIXELS - 1, y) == FLOOR_COLOUR;
}

bool floor_above(const GameState& s, BallWorld& world) {
  const int y = s.BALL_Y;
  const int x = PIXELS_PER_COLUMN * s.BALL_X;
  // The middle is probed too, or floor lying only between the corners would go unnoticed.
  return world.read_pixel(x, y) == FLOOR_COLOUR || world.read_pixel(x + BALL_SIZE_PIXELS - 1, y) == FLOOR_COLOUR ||
         world.read_pixel(x + BALL_MIDDLE_PIXEL, y) == FLOOR_COLOUR;
}

// The falling half of the step; a landing ends it.
BallOutcome falling_step(GameState& s, BallWorld& world) {
  if (fall_two_rows(s) == BallOutcome::BallLost) return BallOutcome::BallLost;
  if (!floor_below(s, world)) return BallOutcome::GoOn;
  // Comes before start_jump(), since it sets JUMP_COUNT to 1 and would cut a new jump short.
  land(s);
  world.landing_tone();
  if (world.key_held(SALTO)) {
    world.jump_tones();
    start_jump(s);
    world.draw_status_line();
  }
  // Cancels the rise that land() or start_jump() has just set, so a knocked-out ball does not
  // leave the floor.
  if (s.KNOCKOUT_COUNT != 0) s.JUMP_COUNT = 0;
  return BallOutcome::GoOn;
}

BallOutcome rising_step(GameState& s, BallWorld& world) {
  if (rise(s) == BallOutcome::TopReached) return BallOutcome::TopReached;
  if (floor_above(s, world)) {
    s.BALL_Y = s.OLD_Y;
    world.head_hit();
    hit_floor_from_below(s);
  }
  return BallOutcome::GoOn;
}

}  // namespace

BallOutcome ball_step(GameState& s, BallWorld& world) {
  // Set first, because a landing, a head hit or a running knockout replaces it further on.
  s.BALL_PICTURE = PIC_BALL;
  const BallOutcome vertical = s.JUMP_COUNT <= 0 ? falling_step(s, world) : rising_step(s, world);
  if (vertical != BallOutcome::GoOn) return vertical;
  if (s.KNOCKOUT_COUNT == 0) {
    const bool left = world.key_held(IZQUIERDA);
    const bool right = world.key_held(DERECHA);
    s.BALL_X = move_sideways(s.BALL_X, left, right);
  }
  // Runs in the frame of the hit as well, so that frame already uses up one of the knockout
  // frames.
  count_down_knockout(s);
  return BallOutcome::GoOn;
}

BallOutcome fall_two_rows(GameState& s) {
  s.BALL_Y = static_cast<int16_t>(s.BALL_Y + FALL_ROWS_PER_FRAME);
  // Below zero the count tells how long the ball has fallen, which land() reads: five frames from
  // 0 give -5, or 10 rows.
  s.JUMP_COUNT = static_cast<int16_t>(s.JUMP_COUNT - 1);
  return s.BALL_Y > BALL_LOST_BELOW_Y ? BallOutcome::BallLost : BallOutcome::GoOn;
}

BallOutcome rise(GameState& s) {
  s.JUMP_COUNT = static_cast<int16_t>(s.JUMP_COUNT - 1);
  // The count is already lowered here: from 6 it becomes 5 and the ball climbs 4 rows, from 5 it
  // becomes 4 and it climbs 2.
  if (s.JUMP_COUNT > FAST_RISE_ABOVE_COUNT) s.BALL_Y = static_cast<int16_t>(s.BALL_Y - FAST_RISE_EXTRA_ROWS);
  s.BALL_Y = static_cast<int16_t>(s.BALL_Y - RISE_ROWS_PER_FRAME);
  return s.BALL_Y < TOP_REACHED_BELOW_Y ? BallOutcome::TopReached : BallOutcome::GoOn;
}

// The ball stays where it is drawn, resting on the floor; a long fall knocks it out.
void land(GameState& s) {
  s.BALL_Y = s.OLD_Y;
  // Must read the length of the fall before JUMP_COUNT is overwritten below.
  if (s.JUMP_COUNT < LONG_FALL_BELOW) s.KNOCKOUT_COUNT = LONG_FALL_KNOCKOUT_FRAMES;
  s.BALL_PICTURE = PIC_BALL_LANDING;
  // One rising frame keeps an idle ball bobbing: up 2 rows (count 0), down 2 (-1), then it meets
  // the floor again at -2.
  s.JUMP_COUNT = 1;
}

void start_jump(GameState& s) {
  s.JUMP_COUNT = JUMP_RISING_FRAMES;
  s.PUNTOS = saturating_add(s.PUNTOS, JUMP_POINTS);
}

void hit_floor_from_below(GameState& s) {
  // Zero makes the next ball_step() take the falling branch.
  s.JUMP_COUNT = 0;
  s.BALL_PICTURE = PIC_BALL_KNOCKED_OUT;
  s.KNOCKOUT_COUNT = HEAD_HIT_KNOCKOUT_FRAMES;
}

// Left is applied before right, so both together leave the ball in place.
int16_t move_sideways(int16_t x, bool left_held, bool right_held) {
  if (left_held) {
    x = static_cast<int16_t>(x - SIDEWAYS_COLUMNS);
    // From 0, left gives -2 and wraps to BALL_MAX_X; right then passes the limit and wraps back to
    // 0, so both keys cancel out at this edge too.
    if (x < 0) x = BALL_MAX_X;
  }
  if (right_held) {
    x = static_cast<int16_t>(x + SIDEWAYS_COLUMNS);
    if (x > BALL_MAX_X) x = 0;
  }
  return x;
}

void count_down_knockout(GameState& s) {
  if (s.KNOCKOUT_COUNT == 0) return;
  // Also replaces the landing picture, and still shows in the last frame, when the count goes from
  // 1 to 0.
  s.BALL_PICTURE = PIC_BALL_KNOCKED_OUT;
  s.KNOCKOUT_COUNT = static_cast<int16_t>(s.KNOCKOUT_COUNT - 1);
}

}  // namespace rebote
