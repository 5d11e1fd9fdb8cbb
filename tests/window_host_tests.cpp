// The window host's parts that need no display: key events handed over by clock
// tick, the pace of virtual time against the wall clock, where the picture goes
// in the window, the keys a session writes down, and gamepads as keys.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <vector>

#include "host/window/gamepad_keys.h"
#include "host/window/key_record.h"
#include "host/window/wall_clock.h"
#include "host/window/window_keys.h"
#include "host/window/window_layout.h"
#include "io/script.h"
#include "platform/tone_entry.h"
#include "session/options.h"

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

TEST(WindowLayout, ShapesFitTheOutput) {
  struct Case {
    int width, height, frame_width;
    Aspect aspect;
    PictureArea area;
  };
  const Case cases[] = {
      {1280, 1024, 320, Aspect::Square, {0, 112, 1280, 800}},
      {1920, 1080, 320, Aspect::Square, {96, 0, 1728, 1080}},
      {1920, 1080, 640, Aspect::FourThree, {240, 0, 1440, 1080}},  // 80 columns: still 4:3
      {1000, 700, 320, Aspect::Stretch, {0, 0, 1000, 700}},
  };
  for (const Case &c : cases) {
    const PictureArea got = fit_area(c.width, c.height, c.frame_width, SCREEN_HEIGHT_PIXELS, c.aspect);
    EXPECT_EQ((std::vector<int>{got.x, got.y, got.width, got.height}),
              (std::vector<int>{c.area.x, c.area.y, c.area.width, c.area.height}))
        << c.width << "x" << c.height;
  }
}

TEST(WindowLayout, IntegerFactorsAreTheLargestThatFitAndKeepThe4To3PixelWhereTheyCan) {
  struct Case {
    int width, height, frame_width;
    Aspect aspect;
    ScaleFactors factors;
  };
  const Case cases[] = {
      {1600, 1200, 320, Aspect::FourThree, {5, 6}},   // exactly 1.2 tall
      {1920, 1200, 320, Aspect::FourThree, {5, 6}},
      {3840, 2400, 320, Aspect::FourThree, {10, 12}},
      {1920, 1080, 320, Aspect::FourThree, {4, 5}},   // 1.25: the nearest to 1.2 at five rows down
      {960, 720, 320, Aspect::FourThree, {3, 3}},
      {640, 1000, 320, Aspect::FourThree, {2, 3}},    // narrow: fewer rows rather than a squashed pixel
      {1920, 1200, 640, Aspect::FourThree, {3, 6}},   // 80 columns: a pixel 2.4 tall, 2 here
      {1920, 1080, 320, Aspect::Square, {5, 5}},
      {1000, 700, 320, Aspect::Stretch, {3, 3}},
      {319, 700, 320, Aspect::FourThree, {0, 0}},     // not even once
  };
  for (const Case &c : cases) {
    EXPECT_EQ(integer_factors(c.width, c.height, c.frame_width, SCREEN_HEIGHT_PIXELS, c.aspect), c.factors)
        << c.width << "x" << c.height << " frame " << c.frame_width;
  }
  const PictureArea area = integer_area(1920, 1080, 320, SCREEN_HEIGHT_PIXELS, ScaleFactors{4, 5});
  EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}), (std::vector<int>{320, 40, 1280, 1000}));
}

TEST(WindowLayout, SharpFilterBlowsUpJustPastTheArea) {
  EXPECT_EQ(sharp_prescale(PictureArea{0, 0, 960, 720}, 320, 200), (ScaleFactors{3, 4}));
  EXPECT_EQ(sharp_prescale(PictureArea{0, 0, 1440, 1080}, 320, 200), (ScaleFactors{5, 6}));
  EXPECT_EQ(sharp_prescale(PictureArea{0, 0, 1600, 1200}, 320, 200), (ScaleFactors{5, 6}));  // exact: no blur
  EXPECT_EQ(sharp_prescale(PictureArea{0, 0, 100, 50}, 320, 200), (ScaleFactors{1, 1}));
}

// The recorder's lines, read back by the script reader, give the machine the events it got in the window.
class KeyRecord : public ::testing::Test {
 protected:
  void record(uint64_t tick, KeyEvent event, uint8_t scan, bool typing) {
    KeyInput input;
    input.event = event;
    recorder.record(tick, input, scan, typing);
  }
  void release_all(uint64_t tick) {
    KeyInput input;
    input.kind = KeyInputKind::ReleaseAll;
    recorder.record(tick, input, 0, false);
  }
  std::vector<ScriptEvent> replayed() {
    ScriptError error;
    const std::vector<ScriptEvent> events = parse_script(out.str(), error);
    EXPECT_EQ(error.line, 0) << error.message << "\n" << out.str();
    return events;
  }
  static KeyEvent key(uint8_t usage, bool down, uint8_t character = 0) {
    KeyEvent event;
    event.usage = usage;
    event.down = down;
    event.character = character;
    return event;
  }
  std::ostringstream out;
  KeyRecorder recorder{out};
};

constexpr uint8_t USAGE_Q = 20;
constexpr uint8_t USAGE_F12 = 69;
constexpr uint8_t SCAN_A = 0x1E;
constexpr uint8_t SCAN_F12 = 0x58;

TEST_F(KeyRecord, NamedKeysAndScanCodesReplayAsTheSameEvents) {
  record(10, key(USAGE_A, true, 'a'), SCAN_A, true);
  record(11, key(USAGE_A, false), SCAN_A, true);
  record(12, key(USAGE_F12, true), SCAN_F12, false);  // no name: its scan code
  KeyEvent pad;
  pad.scan = 0x39;
  pad.down = true;
  record(13, pad, 0x39, false);
  const std::vector<ScriptEvent> events = replayed();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ((std::vector<int>{int(events[0].tick), events[0].key.usage, events[0].key.down, events[0].key.character}),
            (std::vector<int>{10, USAGE_A, 1, 'a'}));
  EXPECT_EQ((std::vector<int>{int(events[1].tick), events[1].key.usage, events[1].key.down}),
            (std::vector<int>{11, USAGE_A, 0}));
  EXPECT_EQ((std::vector<int>{int(events[2].tick), events[2].key.scan, events[2].key.down}),
            (std::vector<int>{12, SCAN_F12, 1}));
  EXPECT_EQ((std::vector<int>{events[3].key.usage, events[3].key.scan}), (std::vector<int>{0, 0x39}));
}

TEST_F(KeyRecord, ACharacterTheNameDoesNotTypeIsTypedWhereTheBufferTakesIt) {
  record(20, key(USAGE_A, true, 'A'), SCAN_A, true);        // Shift+A
  record(22, key(USAGE_Q, true, 'a'), 0x10, true);          // another layout
  record(24, key(USAGE_A, true, 0xA4), SCAN_A, true);       // n with tilde
  record(26, key(USAGE_A, true, 'A'), SCAN_A, false);       // the key handler sees scan codes only
  const std::vector<ScriptEvent> events = replayed();
  std::vector<int> downs;
  for (const ScriptEvent &e : events) {
    if (e.key.down) downs.push_back(e.key.character);
  }
  EXPECT_EQ(downs, (std::vector<int>{'A', 'a', 0xA4, 'a'}));
}

TEST_F(KeyRecord, LettingGoOfEverythingIsWrittenAsTheReleasesOfWhatWasHeld) {
  record(5, key(USAGE_A, true, 'a'), SCAN_A, false);
  record(5, key(USAGE_F12, true), SCAN_F12, false);
  record(6, key(USAGE_F1, true), 0x3B, false);
  record(7, key(USAGE_F1, false), 0x3B, false);
  release_all(9);
  release_all(10);  // nothing held any more
  const std::vector<ScriptEvent> events = replayed();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ((std::vector<int>{int(events[4].tick), events[4].key.usage, events[4].key.down}),
            (std::vector<int>{9, USAGE_A, 0}));
  EXPECT_EQ((std::vector<int>{int(events[5].tick), events[5].key.scan, events[5].key.down}),
            (std::vector<int>{9, SCAN_F12, 0}));
}

TEST(KeyRecordText, TypableCharacters) {
  EXPECT_EQ(typable_text('x'), "x");
  EXPECT_EQ(typable_text(0xA4), "\xC3\xB1");
  EXPECT_EQ(typable_text(13), "");
}

// The default control keys: left, right, space, F1 as scan codes in a table at FF00h.
constexpr int16_t TABLE_BASE = -256;
constexpr std::array<int16_t, 5> CONTROL_KEYS{0, TABLE_BASE + 0x4B, TABLE_BASE + 0x4D, TABLE_BASE + 0x39,
                                              TABLE_BASE + 0x3B};

struct PadSeen {
  uint8_t usage, scan;
  bool down;
  bool operator==(const PadSeen &) const = default;
};

std::vector<PadSeen> seen(const std::vector<KeyEvent> &events) {
  std::vector<PadSeen> out;
  for (const KeyEvent &e : events) out.push_back({e.usage, e.scan, e.down});
  return out;
}

TEST(GamepadKeys, ButtonsPressTheControlKeysOfTheMoment) {
  const ControlScans scans = control_scans(CONTROL_KEYS, TABLE_BASE);
  EXPECT_EQ((std::vector<int>{scans.left, scans.right, scans.jump, scans.pause}),
            (std::vector<int>{0x4B, 0x4D, 0x39, 0x3B}));
  PadKeys pad;
  std::vector<KeyEvent> out;
  pad.button(PadButton::South, true, scans, out);
  pad.button(PadButton::Start, true, scans, out);
  pad.button(PadButton::Back, true, scans, out);
  pad.button(PadButton::Back, false, scans, out);
  EXPECT_EQ(seen(out), (std::vector<PadSeen>{{0, 0x39, true}, {0, 0x3B, true}, {USAGE_ESCAPE, 0, true},
                                             {USAGE_ESCAPE, 0, false}}));
  EXPECT_EQ(out[2].character, CHARACTER_ESCAPE);  // the menus read Esc by its character
}

TEST(GamepadKeys, DpadAndStickShareAKeyThatGoesUpWithItsOwnScanCode) {
  ControlScans scans = control_scans(CONTROL_KEYS, TABLE_BASE);
  PadKeys pad;
  std::vector<KeyEvent> out;
  pad.button(PadButton::DpadLeft, true, scans, out);
  pad.stick(-30000, scans, out);  // already held: nothing new
  pad.button(PadButton::DpadLeft, false, scans, out);
  pad.stick(-12000, scans, out);  // between the marks: still pushed
  scans.left = 0x1E;              // redefined meanwhile
  pad.stick(-4000, scans, out);
  pad.stick(20000, scans, out);
  EXPECT_EQ(seen(out), (std::vector<PadSeen>{{0, 0x4B, true}, {0, 0x4B, false}, {0, 0x4D, true}}));
  out.clear();
  pad.release_all(out);  // unplugged
  EXPECT_EQ(seen(out), (std::vector<PadSeen>{{0, 0x4D, false}}));
}

TEST(GamepadKeys, WindowKeysHandOverScanCodePressesHeldForATick) {
  KeyQueue queue;
  KeyEvent press;
  press.scan = 0x39;
  press.down = true;
  queue.event(press);
  press.down = false;
  queue.event(press);
  EXPECT_EQ(queue.take_for_tick().size(), 1u);
  EXPECT_EQ(queue.take_for_tick().size(), 1u);
}

} // namespace
} // namespace rebote
