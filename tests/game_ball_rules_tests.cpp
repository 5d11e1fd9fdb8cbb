// The ball's rules against a painted floor, and the travel and touch rules of holes and objects.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "game/ball_rules.h"
#include "game/control_keys.h"
#include "lowlevel/pictures.h"
#include "playfield/playfield.h"
#include "playfield/travel.h"

namespace rebote {
namespace {

// Floors of colour 2 across the whole width at the given top rows, with gaps
// (hole pixel ranges) cut into them; keys held as set; every call recorded.
class PaintedWorld : public BallWorld {
 public:
  explicit PaintedWorld(std::vector<int> floor_tops) : floor_tops_(std::move(floor_tops)) {}
  // The gap only takes effect when floor_top equals one of the tops given to the constructor,
  // because read_pixel compares the two for equality. Both end pixels belong to the gap, so 140 to
  // 171 opens 32 pixels.
  void cut(int floor_top, int first_pixel, int last_pixel) { gaps_.push_back({floor_top, first_pixel, last_pixel}); }
  void close_holes() { gaps_.clear(); }

  // Bare background and a gap both read as 0, so the ball's rules cannot tell them apart. The read
  // is counted before the lookup, which makes reads of empty background count too.
  int read_pixel(int x, int y) override {
    ++pixel_reads;
    for (const int top : floor_tops_) {
      if (y < top || y >= top + FLOOR_ROWS) continue;
      for (const Gap& g : gaps_) {
        if (g.top == top && x >= g.first && x <= g.last) return 0;
      }
      return FLOOR_COLOUR;
    }
    return 0;
  }
  // A key stays down until the test takes it out of the set, so it is seen as held in each frame
  // in between.
  bool key_held(int key) override { return held.count(key) != 0; }
  void landing_tone() override { ++landing_tones; }
  void jump_tones() override { ++jumps; }
  void head_hit() override { ++head_hits; }
  void draw_status_line() override { ++status_lines; }

  std::set<int> held;
  int pixel_reads = 0;
  int landing_tones = 0;
  int jumps = 0;
  int head_hits = 0;
  int status_lines = 0;

 private:
  struct Gap {
    int top, first, last;
  };
  std::vector<int> floor_tops_;
  std::vector<Gap> gaps_;
};

// The ball as the phase starts it, on the bottom floor.
GameState phase_start() {
  GameState s;
  s.BALL_X = BALL_START_X;
  s.BALL_Y = BALL_START_Y;
  s.OLD_X = s.BALL_X;
  s.OLD_Y = s.BALL_Y;
  s.JUMP_COUNT = BALL_START_JUMP_COUNT;
  return s;
}

// One frame: the step, then the redraw's bookkeeping.
BallOutcome frame(GameState& s, BallWorld& world) {
  const BallOutcome outcome = ball_step(s, world);
  // On any other outcome the OLD_ fields keep the last drawn place. They must follow each normal
  // frame, since a head hit puts the ball back to where it was drawn.
  if (outcome == BallOutcome::GoOn) {
    s.OLD_X = s.BALL_X;
    s.OLD_Y = s.BALL_Y;
    s.OLD_PICTURE = s.BALL_PICTURE;
  }
  return outcome;
}

// Runs frames until the next landing; returns how many frames it took.
int frames_to_landing(GameState& s, PaintedWorld& world) {
  // Landings are noticed by the change in the tone count, not by the row, so a ball that already
  // lies on a floor can be run to its next landing. The limit of 100 frames turns a ball that
  // never lands into -1 instead of an endless loop.
  const int before = world.landing_tones;
  for (int n = 1; n <= 100; ++n) {
    frame(s, world);
    if (world.landing_tones != before) return n;
  }
  return -1;
}

// The tops lie 32 rows apart, and the ball rests 16 rows above a top: at 148 on the floor at 164,
// at 116 on the one at 132.
const std::vector<int> ALL_FLOORS = {36, 68, 100, 132, 164};

TEST(GameBallRules, BouncesTwoRowsHighInAThreeFrameCycle) {
  PaintedWorld world(ALL_FLOORS);
  GameState s = phase_start();
  ASSERT_EQ(frames_to_landing(s, world), 7) << "three rising frames, three falling, then the landing";
  std::vector<std::pair<int, int16_t>> seen;  // row, picture
  seen.push_back({s.BALL_Y, s.BALL_PICTURE});
  for (int n = 0; n < 6; ++n) {
    frame(s, world);
    seen.push_back({s.BALL_Y, s.BALL_PICTURE});
  }
  // Row 148 comes twice in each cycle: one frame brings the ball down to it with the plain
  // picture, and the next finds the floor and shows the landing picture. The six frames add two
  // tones to the first landing's one.
  const std::vector<std::pair<int, int16_t>> expected = {{148, PIC_BALL_LANDING}, {146, PIC_BALL}, {148, PIC_BALL},
                                                         {148, PIC_BALL_LANDING}, {146, PIC_BALL}, {148, PIC_BALL},
                                                         {148, PIC_BALL_LANDING}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(world.landing_tones, 3);
  EXPECT_EQ(s.KNOCKOUT_COUNT, 0);
}

TEST(GameBallRules, JumpThroughAHoleRisesThirtyEightRowsAndLandsAboveOrDropsBack) {
  PaintedWorld world(ALL_FLOORS);
  world.cut(132, 140, 171);  // a hole over the ball in floor 4
  GameState s = phase_start();
  ASSERT_EQ(frames_to_landing(s, world), 7);
  world.held.insert(SALTO);
  ASSERT_EQ(frames_to_landing(s, world), 3) << "the key is read at the next landing";
  EXPECT_EQ(s.JUMP_COUNT, 12);
  EXPECT_EQ(s.PUNTOS, 5);
  EXPECT_EQ(world.jumps, 1);
  EXPECT_EQ(world.status_lines, 1);
  // With the key still held, the next landing would start another jump and spoil the falls
  // measured below.
  world.held.clear();
  std::vector<int> lifts;
  int row = s.BALL_Y;
  for (int n = 0; n < 12; ++n) {
    frame(s, world);
    lifts.push_back(row - s.BALL_Y);
    row = s.BALL_Y;
  }
  // Seven lifts of 4 rows and five of 2 make 28 + 10 = 38, one lift for each of the 12 counts of
  // the jump.
  EXPECT_EQ(lifts, (std::vector<int>{4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2}));
  EXPECT_EQ(s.BALL_Y, 148 - 38);
  EXPECT_EQ(world.head_hits, 0);
  // The copy falls from the same peak with the hole still open, so one jump tests both endings. It
  // must land before close_holes, because both balls share the world.
  GameState back_through = s;
  frames_to_landing(back_through, world);
  EXPECT_EQ(back_through.BALL_Y, 148) << "the hole is still there: back on its own floor";
  EXPECT_EQ(back_through.KNOCKOUT_COUNT, 19) << "after a long fall";
  world.close_holes();  // the hole has moved on
  frames_to_landing(s, world);
  EXPECT_EQ(s.BALL_Y, 132 - 16) << "rests on floor 4";
  EXPECT_EQ(s.KNOCKOUT_COUNT, 0) << "a drop of 6 rows is no long fall";
}

TEST(GameBallRules, JumpUnderUnbrokenFloorKnocksTheBallOutForTenFrames) {
  PaintedWorld world(ALL_FLOORS);
  GameState s = phase_start();
  frames_to_landing(s, world);
  // Setting the count directly skips the key press, so the rise begins in the very next frame.
  s.JUMP_COUNT = 12;  // as a jump leaves the landing frame
  frame(s, world);
  frame(s, world);
  EXPECT_EQ(s.BALL_Y, 148 - 8);
  world.held = {IZQUIERDA};
  frame(s, world);  // top row 136 lies in floor 4
  EXPECT_EQ(world.head_hits, 1);
  EXPECT_EQ(s.BALL_Y, 140) << "set back to where it was drawn";
  EXPECT_EQ(s.BALL_PICTURE, PIC_BALL_KNOCKED_OUT);
  EXPECT_EQ(s.JUMP_COUNT, 0);
  EXPECT_EQ(s.KNOCKOUT_COUNT, 9) << "ten frames, this one included";
  EXPECT_EQ(s.BALL_X, BALL_START_X) << "no sideways move while knocked out";
  // Falling goes 2 rows a frame: four frames from 140 to 148, then the landing frame. That leaves
  // 4 of the 9 knocked-out frames, so of the five frames run next only the last can move the ball
  // sideways.
  EXPECT_EQ(frames_to_landing(s, world), 5);
  EXPECT_EQ(s.BALL_Y, 148);
  for (int n = 0; n < 5; ++n) frame(s, world);
  EXPECT_EQ(s.KNOCKOUT_COUNT, 0);
  EXPECT_EQ(s.BALL_X, BALL_START_X - 2) << "free again from the eleventh frame";
}

TEST(GameBallRules, LongFallKnocksOutAndAKnockedOutBallLiesStill) {
  // With only the bottom floor painted, nothing stops the fall at row 116, which would be a
  // resting place above a floor at 132. The 32 rows take 16 frames, and the landing is the 17th.
  PaintedWorld world({164});
  GameState s = phase_start();
  s.BALL_Y = s.OLD_Y = 116;  // 32 rows above its landing place
  s.JUMP_COUNT = 0;
  world.held = {SALTO};
  EXPECT_EQ(frames_to_landing(s, world), 17);
  EXPECT_EQ(s.BALL_Y, 148);
  EXPECT_EQ(s.KNOCKOUT_COUNT, 19);
  EXPECT_EQ(s.JUMP_COUNT, 0) << "no bounce, no jump while knocked out";
  EXPECT_EQ(s.PUNTOS, 5) << "the jump still scores";
  for (int n = 0; n < 19; ++n) {
    frame(s, world);
    EXPECT_EQ(s.BALL_Y, 148);
  }
  EXPECT_EQ(world.landing_tones, 20) << "it lands again in every frame";
  EXPECT_EQ(s.KNOCKOUT_COUNT, 0);
}

TEST(GameBallRules, OutcomesAtTheBottomAndTheTopComeBeforeAnyPixelTest) {
  PaintedWorld world(ALL_FLOORS);
  GameState falling = phase_start();
  // One falling step of 2 rows takes the ball from 164 to 166, where it is lost.
  falling.BALL_Y = 164;
  falling.JUMP_COUNT = -5;
  world.held = {DERECHA};
  EXPECT_EQ(ball_step(falling, world), BallOutcome::BallLost);
  EXPECT_EQ(falling.BALL_Y, 166);
  EXPECT_EQ(falling.BALL_X, BALL_START_X) << "no sideways move";
  GameState rising = phase_start();
  rising.BALL_Y = 20;
  rising.JUMP_COUNT = 12;
  std::vector<int> rows;
  BallOutcome outcome = BallOutcome::GoOn;
  while (outcome == BallOutcome::GoOn) {
    outcome = frame(rising, world);
    rows.push_back(rising.BALL_Y);
  }
  EXPECT_EQ(outcome, BallOutcome::TopReached);
  EXPECT_EQ(rows, (std::vector<int>{16, 12, 8, 4}));
  EXPECT_EQ(world.head_hits, 0);
  // The count covers both balls, so it also shows that the step that lost the first one read no
  // pixel.
  EXPECT_EQ(world.pixel_reads, 9) << "three frames of three upper test points, none in the last";
}

TEST(GameBallRules, SidewaysMovesWrapAndCancel) {
  struct Case {
    int16_t x;
    bool left, right;
    int16_t expected;
  };
  // Columns run from 0 to 72 in steps of 2, and a step past one end comes out at the other. Both
  // keys together leave the ball in place even at the ends, where a single key would wrap it.
  const Case cases[] = {{38, true, false, 36}, {38, false, true, 40}, {0, true, false, 72}, {72, false, true, 0},
                        {0, true, true, 0},    {72, true, true, 72},  {38, true, true, 38}, {38, false, false, 38}};
  for (const Case& c : cases) {
    EXPECT_EQ(move_sideways(c.x, c.left, c.right), c.expected) << c.x << c.left << c.right;
  }
}

TEST(GameObjectContact, TouchesOnlyWhenRowsAndColumnsNearlyMatch) {
  struct Case {
    int16_t ball_x, ball_y, obj_x, obj_y, expected;
  };
  // Columns may differ by at most 1 and rows by at most 15: 115 against 100 touches, 116 against
  // 100 does not. The last case shows that columns 0 and 76 do not count as neighbours around the
  // screen edge.
  const Case cases[] = {{38, 100, 37, 114, 1}, {38, 100, 38, 114, 1}, {38, 100, 39, 114, 1}, {38, 100, 36, 114, 0},
                        {38, 100, 40, 114, 0}, {38, 100, 38, 82, 0},  {38, 98, 38, 114, 0},  {38, 115, 39, 100, 1},
                        {38, 116, 38, 100, 0}, {38, 146, 37, 146, 1}, {0, 146, 76, 146, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(contact(c.ball_x, c.ball_y, c.obj_x, c.obj_y), c.expected)
        << c.ball_x << "," << c.ball_y << " vs " << c.obj_x << "," << c.obj_y;
  }
}

TEST(GameTravel, HolesRunAlongTheFloorsAsOneBand) {
  struct Case {
    Hole from;
    int16_t row, column;
  };
  // A Hole is written as step, column, row. Moving right off column 72 leads to column 0 one floor
  // down, and from the bottom floor to the top one; moving left runs the same path backwards.
  const Case cases[] = {{{2, 72, 68}, 100, 0},  {{2, 72, 164}, 36, 0},   {{-2, 0, 36}, 164, 72},
                        {{-2, 0, 100}, 68, 72}, {{2, 40, 132}, 132, 42}, {{-2, 2, 36}, 36, 0}};
  for (const Case& c : cases) {
    Hole h = c.from;
    advance_hole(h);
    EXPECT_EQ(h.row, c.row) << c.from.row << "," << c.from.column;
    EXPECT_EQ(h.column, c.column) << c.from.row << "," << c.from.column;
    EXPECT_EQ(h.step, c.from.step);
  }
  Hole round_trip{2, 10, 68};
  // Each floor has 37 hole columns, 0 to 72 by twos, so five floors take 37 * 5 = 185 steps to
  // come back to the start.
  for (int n = 0; n < 185; ++n) advance_hole(round_trip);
  EXPECT_EQ(round_trip.row, 68);
  EXPECT_EQ(round_trip.column, 10);
}

TEST(GameTravel, ObjectsClimbLeftAndDescendRight) {
  struct Case {
    int16_t row, column, step, new_row, new_column;
  };
  // Objects reach column 76, and their rows run from 18 to 146, 32 apart. An odd column loses its
  // offset at the edge: 75 + 2 passes 76 and restarts at 0, and 1 - 2 falls below 0 and restarts
  // at 76.
  const Case cases[] = {{114, 76, 2, 146, 0}, {146, 76, 2, 18, 0}, {18, 0, -2, 146, 76}, {50, 0, -2, 18, 76},
                        {82, 75, 2, 114, 0},  {82, 1, -2, 50, 76}, {82, 33, 2, 82, 35}};
  for (const Case& c : cases) {
    MovingObject o;
    o.row = c.row;
    o.column = c.column;
    o.step = c.step;
    advance_object(o);
    EXPECT_EQ(o.row, c.new_row) << c.row << "," << c.column;
    EXPECT_EQ(o.column, c.new_column) << c.row << "," << c.column;
  }
}

TEST(GameNumbers, ScoreAndLivesStopAtTheLargestValue) {
  // The plain sum 32770 does not fit a signed 16-bit value and would wrap to a negative score.
  // Only the upper end is tested for clamping; adding -1 to 0 gives -1.
  EXPECT_EQ(saturating_add(32765, 5), 32767);
  EXPECT_EQ(saturating_add(32767, 1), 32767);
  EXPECT_EQ(saturating_add(0, -1), -1);
  EXPECT_EQ(saturating_add(95, 5), 100);
  EXPECT_EQ(Playfield::SCORE_TEXT(0), "00000");
  EXPECT_EQ(Playfield::SCORE_TEXT(95), "00095");
  EXPECT_EQ(Playfield::SCORE_TEXT(1200), "01200");
  // The largest score fills the five digits exactly, so the zero-padded text keeps one width from
  // 0 up to the limit.
  EXPECT_EQ(Playfield::SCORE_TEXT(32767), "32767");
}

}  // namespace
}  // namespace rebote
