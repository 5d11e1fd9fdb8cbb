// The window host's parts that need no display: key events handed over by clock
// tick, the pace of virtual time against the wall clock, and where the 4:3
// picture goes in the window.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "host/window/wall_clock.h"
#include "host/window/window_keys.h"
#include "host/window/window_layout.h"
#include "platform/tone_entry.h"

namespace rebote {
namespace {

constexpr uint8_t USAGE_A = 4;
constexpr uint8_t USAGE_F1 = 58;
constexpr uint8_t USAGE_LEFT_ALT = 226;

struct Seen {
  KeyInputKind kind;
  uint8_t usage;
  bool down;
  uint8_t character;
  bool operator==(const Seen &) const = default;
};

std::vector<Seen> take(KeyQueue &queue) {
  std::vector<Seen> seen;
  for (const KeyInput &input : queue.take_for_tick()) {
    seen.push_back({input.kind, input.event.usage, input.event.down,
                    input.event.character});
  }
  return seen;
}

Seen down(uint8_t usage, uint8_t character = 0) {
  return {KeyInputKind::Key, usage, true, character};
}
Seen up(uint8_t usage) { return {KeyInputKind::Key, usage, false, 0}; }
const Seen RELEASE_ALL{KeyInputKind::ReleaseAll, 0, false, 0};

TEST(WindowKeys, QuickTapIsHeldForOneTickAndWhatFollowsKeepsItsOrder) {
  KeyQueue queue;
  queue.key(USAGE_A, true);
  queue.text("a");
  queue.key(USAGE_A, false);
  queue.key(USAGE_F1, true);
  EXPECT_EQ(take(queue), (std::vector<Seen>{down(USAGE_A, 'a')}));
  EXPECT_EQ(take(queue), (std::vector<Seen>{up(USAGE_A), down(USAGE_F1)}));
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(take(queue).empty());
}

TEST(WindowKeys, RepeatsAreDownsAndAReleaseOfAKeyHeldFromBeforeGoesAtOnce) {
  KeyQueue queue;
  queue.key(USAGE_A, true);
  EXPECT_EQ(take(queue).size(), 1u);
  queue.key(USAGE_F1, true);
  queue.key(USAGE_A, false);
  EXPECT_EQ(take(queue), (std::vector<Seen>{down(USAGE_F1), up(USAGE_A)}));
}

TEST(WindowKeys, TextBelongsOnlyToTheKeyThatJustWentDown) {
  KeyQueue queue;
  queue.key(USAGE_A, true);
  queue.text("\xC3\xB1"); // n with tilde: A4h in code page 437
  queue.text("b");        // a second text is not the key's
  queue.key(USAGE_A, false);
  queue.text("c"); // after a release: no key's
  queue.key(USAGE_ENTER, true);
  queue.text("d"); // Enter has its own character
  EXPECT_EQ(take(queue), (std::vector<Seen>{down(USAGE_A, 0xA4)}));
  EXPECT_EQ(take(queue), (std::vector<Seen>{
                             up(USAGE_A), down(USAGE_ENTER, CHARACTER_ENTER)}));
}

TEST(WindowKeys, LosingTheFocusReleasesEverythingAfterATapHasShown) {
  KeyQueue queue;
  queue.key(USAGE_LEFT_ALT, true);
  queue.focus_lost();
  EXPECT_EQ(take(queue), (std::vector<Seen>{down(USAGE_LEFT_ALT)}));
  EXPECT_EQ(take(queue), (std::vector<Seen>{RELEASE_ALL}));
  queue.focus_lost();
  EXPECT_EQ(take(queue), (std::vector<Seen>{RELEASE_ALL}));
}

TEST(WindowKeys, AKeyKeptFromTheMachineStaysAwayUntilItsRelease) {
  KeyQueue queue;
  queue.key(USAGE_LEFT_ALT, true);
  queue.keep_from_machine(USAGE_ENTER); // Alt+Enter
  queue.key(USAGE_ENTER, true);         // its repeat
  queue.key(USAGE_ENTER, false);
  queue.key(USAGE_ENTER, true); // a new press reaches the machine again
  EXPECT_EQ(take(queue),
            (std::vector<Seen>{down(USAGE_LEFT_ALT),
                               down(USAGE_ENTER, CHARACTER_ENTER)}));
}

TEST(WindowKeys, CodePage437FromUtf8) {
  struct Case {
    const char *utf8;
    uint8_t code;
  };
  const Case cases[] = {
      {"A", 'A'},
      {" ", ' '},
      {"~", '~'},
      {"\xC3\xA9", 0x82} /* e acute */,
      {"\xC2\xA1", 0xAD} /* inverted ! */,
      {"\xE2\x82\xAC", 0} /* euro: none */,
      {"", 0},
      {"\xC3", 0} /* cut short */,
      {"\x80", 0} /* broken */,
  };
  for (const Case &c : cases)
    EXPECT_EQ(cp437_from_utf8(c.utf8), c.code) << c.utf8;
}

TEST(WindowKeys, ControlCharacters) {
  EXPECT_EQ(control_character(USAGE_ENTER), CHARACTER_ENTER);
  EXPECT_EQ(control_character(USAGE_KEYPAD_ENTER), CHARACTER_ENTER);
  EXPECT_EQ(control_character(USAGE_ESCAPE), CHARACTER_ESCAPE);
  EXPECT_EQ(control_character(USAGE_BACKSPACE), CHARACTER_BACKSPACE);
  EXPECT_EQ(control_character(USAGE_TAB), CHARACTER_TAB);
  EXPECT_EQ(control_character(USAGE_A), 0);
}

using namespace std::chrono_literals;
using Clock = WallClock::Clock;

TEST(WallClockPace,
     SleepsOnlyWhenAheadByMoreThanTheSlackAndThenToSlackPastDue) {
  WallClock clock;
  const Clock::time_point start{};
  EXPECT_EQ(clock.sleep_needed(0, start, 1ms),
            Clock::duration::zero()); // ties virtual 0 to start
  const uint64_t one_second = TIMER_INPUT_HZ;
  EXPECT_EQ(clock.sleep_needed(one_second, start + 999ms, 2ms),
            Clock::duration::zero());
  EXPECT_EQ(clock.sleep_needed(one_second, start + 997ms, 2ms), 5ms);
  EXPECT_EQ(clock.sleep_needed(one_second, start + 990ms, 0ms), 10ms);
  EXPECT_EQ(clock.sleep_needed(one_second, start + 1050ms, 0ms),
            Clock::duration::zero()); // behind: no sleep
}

TEST(WallClockPace, FarBehindStartsAgainFromNow) {
  WallClock clock;
  const Clock::time_point start{};
  clock.sleep_needed(0, start, 0ms);
  clock.sleep_needed(TIMER_INPUT_HZ, start + 1s + MAX_LAG + 1ms,
                     0ms); // a stall
  EXPECT_EQ(clock.due(TIMER_INPUT_HZ), start + 1s + MAX_LAG + 1ms);
  EXPECT_EQ(
      clock.sleep_needed(2 * TIMER_INPUT_HZ, start + 1s + MAX_LAG + 1ms, 0ms),
      1s);
}

TEST(WallClockPace, DurationOfTimerClocksStaysExactForLongRuns) {
  EXPECT_EQ(WallClock::duration_of(TIMER_INPUT_HZ), 1s);
  EXPECT_EQ(WallClock::duration_of(CLOCK_TICK_CLOCKS), 54925401ns);
  const uint64_t ten_days = uint64_t{TIMER_INPUT_HZ} * 86400 * 10;
  EXPECT_EQ(WallClock::duration_of(ten_days), std::chrono::hours(240));
}

TEST(WindowLayout, PictureKeeps4To3WithBlackBars) {
  struct Case {
    int width, height;
    PictureArea area;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},       {1200, 720, {120, 0, 960, 720}},
      {960, 1000, {0, 140, 960, 720}},    {1280, 1024, {0, 32, 1280, 960}},
      {1920, 1080, {240, 0, 1440, 1080}}, {0, 720, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    const PictureArea got = letterbox(c.width, c.height);
    EXPECT_EQ(got.x, c.area.x) << c.width << "x" << c.height;
    EXPECT_EQ(got.y, c.area.y) << c.width << "x" << c.height;
    EXPECT_EQ(got.width, c.area.width) << c.width << "x" << c.height;
    EXPECT_EQ(got.height, c.area.height) << c.width << "x" << c.height;
  }
  EXPECT_EQ(UNSCALED_WINDOW_WIDTH * DEFAULT_WINDOW_SCALE, 960);
  EXPECT_EQ(UNSCALED_WINDOW_HEIGHT * DEFAULT_WINDOW_SCALE, 720);
}

} // namespace
} // namespace rebote
