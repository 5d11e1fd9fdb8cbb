// The window host's parts that need no display: key events handed over by clock
// tick, the pace of virtual time against the wall clock, where the picture goes
// in the window, the keys a session writes down, and gamepads as keys.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "host/live/key_queue.h"
#include "host/live/key_record.h"
#include "host/live/notice_picture.h"
#include "host/live/pad_keys.h"
#include "host/live/picture_scaler.h"
#include "host/live/screenshot_place.h"
#include "host/live/wall_clock.h"
#include "host/live/window_layout.h"
#include "media/script.h"
#include "platform/tone_entry.h"
#include "session/options.h"
#include "test_machine.h"
#include "data/data_list.h"
#include "platform/font.h"
#include "platform/machine.h"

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
    seen.push_back({input.kind, input.event.usage, input.event.down, input.event.character});
  }
  return seen;
}

Seen down(uint8_t usage, uint8_t character = 0) { return {KeyInputKind::Key, usage, true, character}; }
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
  queue.text("\xC3\xB1");  // n with tilde: A4h in code page 437
  queue.text("b");         // a second text is not the key's
  queue.key(USAGE_A, false);
  queue.text("c");  // after a release: no key's
  queue.key(USAGE_ENTER, true);
  queue.text("d");  // Enter has its own character
  EXPECT_EQ(take(queue), (std::vector<Seen>{down(USAGE_A, 0xA4)}));
  EXPECT_EQ(take(queue), (std::vector<Seen>{up(USAGE_A), down(USAGE_ENTER, CHARACTER_ENTER)}));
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
  queue.keep_from_machine(USAGE_ENTER);  // Alt+Enter
  queue.key(USAGE_ENTER, true);          // its repeat
  queue.key(USAGE_ENTER, false);
  queue.key(USAGE_ENTER, true);  // a new press reaches the machine again
  EXPECT_EQ(take(queue), (std::vector<Seen>{down(USAGE_LEFT_ALT), down(USAGE_ENTER, CHARACTER_ENTER)}));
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
      {"\xE2\x99\xAA", 0} /* the note drawn for code 13: no Enter */,
      {"\xE2\x97\x98", 0} /* the glyph of code 8: no Backspace */,
      {"\xE2\x8C\x82", 127} /* the house */,
  };
  for (const Case &c : cases) EXPECT_EQ(cp437_from_utf8(c.utf8), c.code) << c.utf8;
}

TEST(WindowKeys, ControlCharacters) {
  EXPECT_EQ(control_character(USAGE_ENTER), CHARACTER_ENTER);
  EXPECT_EQ(control_character(USAGE_KEYPAD_ENTER), CHARACTER_ENTER);
  EXPECT_EQ(control_character(USAGE_ESCAPE), CHARACTER_ESCAPE);
  EXPECT_EQ(control_character(USAGE_BACKSPACE), CHARACTER_BACKSPACE);
  EXPECT_EQ(control_character(USAGE_TAB), CHARACTER_TAB);
  EXPECT_EQ(control_character(USAGE_A), 0);
}

// Every key the queue hands over, applied to a model of the keys the machine holds.
struct HeldModel {
  std::vector<bool> held = std::vector<bool>(KEY_POSITIONS, false);
  int ticks = 0;
  void take_all(KeyQueue &queue) {
    while (!queue.empty()) {
      for (const KeyInput &input : queue.take_for_tick()) {
        if (input.kind == KeyInputKind::ReleaseAll) {
          held.assign(KEY_POSITIONS, false);
        } else {
          held[input.event.usage] = input.event.down;
        }
      }
      ++ticks;
    }
  }
  bool any_held() const {
    for (const bool h : held)
      if (h) return true;
    return false;
  }
};

TEST(WindowKeyQueueBound, HammeredKeysLeaveAtMostHalfASecondAndNoKeyHeld) {
  constexpr uint8_t USAGE_SPACE = 44;
  constexpr uint8_t USAGE_RIGHT = 79;
  constexpr uint8_t USAGE_LEFT = 80;
  const uint8_t keys[] = {USAGE_SPACE, USAGE_LEFT, USAGE_RIGHT};
  KeyQueue queue;
  HeldModel machine;
  for (int round = 0; round < 50; ++round) {
    for (int tap = 0; tap < 200; ++tap) {
      const uint8_t key = keys[tap % 3];
      queue.key(key, true);
      queue.key(key, true);  // a repeat
      queue.key(key, false);
    }
    EXPECT_LE(queue.size(), KEY_QUEUE_LIMIT + 3) << "round " << round;
    queue.take_for_tick();  // the machine takes one tick's worth meanwhile
  }
  queue.key(USAGE_LEFT, true);  // held at the end, then let go: the release still arrives
  queue.key(USAGE_LEFT, false);
  machine.take_all(queue);
  EXPECT_FALSE(machine.any_held());
  EXPECT_LE(machine.ticks, 10);  // about half a second of clock ticks
}

TEST(WindowKeyQueueBound, RepeatsMergeAndAFullQueueDropsPressesWithTheirReleases) {
  KeyQueue queue;
  queue.key(USAGE_A, true);
  queue.text("a");
  queue.key(USAGE_A, true);  // repeats of a press still waiting merge into it
  queue.text("a");
  queue.key(USAGE_A, true);
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(take(queue), (std::vector<Seen>{down(USAGE_A, 'a')}));
  queue.key(USAGE_A, true);  // a repeat after the press was taken is a press of its own
  EXPECT_EQ(queue.size(), 1u);

  // Fill the queue with presses of other keys; then a new press finds it full.
  for (uint8_t usage = 100; queue.size() < KEY_QUEUE_LIMIT; ++usage) queue.key(usage, true);
  queue.key(USAGE_F1, true);
  queue.text("x");  // the text of a dropped press belongs to nothing
  queue.key(USAGE_F1, false);
  EXPECT_EQ(queue.size(), KEY_QUEUE_LIMIT);
  queue.key(USAGE_A, false);  // a release of a key held is never dropped
  EXPECT_EQ(queue.size(), KEY_QUEUE_LIMIT + 1);
  std::vector<Seen> all;
  while (!queue.empty())
    for (const Seen &seen : take(queue)) all.push_back(seen);
  EXPECT_EQ(all.back(), up(USAGE_A));
  for (const Seen &seen : all) EXPECT_NE(seen.usage, USAGE_F1);
}

using namespace std::chrono_literals;
using Clock = WallClock::Clock;

TEST(WallClockPace, SleepsOnlyWhenAheadByMoreThanTheSlackAndThenToSlackPastDue) {
  WallClock clock;
  const Clock::time_point start{};
  EXPECT_EQ(clock.sleep_needed(0, start, 1ms),
            Clock::duration::zero());  // ties virtual 0 to start
  const uint64_t one_second = TIMER_INPUT_HZ;
  EXPECT_EQ(clock.sleep_needed(one_second, start + 999ms, 2ms), Clock::duration::zero());
  EXPECT_EQ(clock.sleep_needed(one_second, start + 997ms, 2ms), 5ms);
  EXPECT_EQ(clock.sleep_needed(one_second, start + 990ms, 0ms), 10ms);
  EXPECT_EQ(clock.sleep_needed(one_second, start + 1050ms, 0ms),
            Clock::duration::zero());  // behind: no sleep
}

TEST(WallClockPace, FarBehindStartsAgainFromNow) {
  WallClock clock;
  const Clock::time_point start{};
  clock.sleep_needed(0, start, 0ms);
  clock.sleep_needed(TIMER_INPUT_HZ, start + 1s + MAX_LAG + 1ms,
                     0ms);  // a stall
  EXPECT_EQ(clock.due(TIMER_INPUT_HZ), start + 1s + MAX_LAG + 1ms);
  EXPECT_EQ(clock.sleep_needed(2 * TIMER_INPUT_HZ, start + 1s + MAX_LAG + 1ms, 0ms), 1s);
  EXPECT_EQ(clock.time_given_up(), MAX_LAG + 1ms);
}

TEST(WallClockPace, ALongerAllowedLagCatchesUpABurstAndCountsOnlyWhatItGivesUp) {
  WallClock clock(400ms);
  const Clock::time_point start{};
  clock.sleep_needed(0, start, 0ms);
  clock.sleep_needed(TIMER_INPUT_HZ, start + 1s + 300ms, 0ms);  // 300 ms late: kept, to be caught up
  EXPECT_EQ(clock.due(2 * TIMER_INPUT_HZ), start + 2s);
  EXPECT_EQ(clock.time_given_up(), Clock::duration::zero());
  clock.sleep_needed(2 * TIMER_INPUT_HZ, start + 2s + 500ms, 0ms);  // too late: started again from now
  EXPECT_EQ(clock.due(2 * TIMER_INPUT_HZ), start + 2s + 500ms);
  EXPECT_EQ(clock.time_given_up(), 500ms);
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
      {960, 720, {0, 0, 960, 720}},     {1200, 720, {120, 0, 960, 720}},    {960, 1000, {0, 140, 960, 720}},
      {1280, 1024, {0, 32, 1280, 960}}, {1920, 1080, {240, 0, 1440, 1080}}, {0, 720, {0, 0, 0, 0}},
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

TEST(WindowLayout, TheWindowStartsAsLargeAsFitsAndAScaleTooLargeIsReduced) {
  struct Case {
    int usable_width, usable_height, asked_scale;
    bool integer_scale;
    StartingSize size;
  };
  const Case cases[] = {
      {1366, 768 - 30, 0, false, {984, 738, 0, false}},  // a small laptop screen with a title bar
      {1280, 1024, 0, false, {1280, 960, 4, false}},
      {1920, 1080 - 60, 0, false, {1360, 1020, 0, false}},
      {1366, 738, 0, true, {960, 720, 3, false}},    // whole multiples only
      {1280, 1024, 5, false, {1280, 960, 4, true}},  // too large for the screen: reduced, and said so
      {1280, 1024, 2, false, {640, 480, 2, false}},
      {2560, 1440, 6, true, {1920, 1440, 6, false}},
      {300, 200, 0, false, {320, 240, 1, false}},  // never under the unscaled size
      {300, 200, 2, false, {320, 240, 1, true}},
      {0, 0, 0, false, {960, 720, 3, false}},  // the display's size unknown: the default
      {0, 0, 5, false, {1600, 1200, 5, false}},
  };
  for (const Case &c : cases) {
    const StartingSize got = starting_size(c.usable_width, c.usable_height, c.asked_scale, c.integer_scale);
    const std::string where = std::to_string(c.usable_width) + "x" + std::to_string(c.usable_height) + " scale " +
                              std::to_string(c.asked_scale);
    EXPECT_EQ(got.width, c.size.width) << where;
    EXPECT_EQ(got.height, c.size.height) << where;
    EXPECT_EQ(got.scale, c.size.scale) << where;
    EXPECT_EQ(got.reduced, c.size.reduced) << where;
  }
}

// The picture scaled on the CPU: nearest repeats pixels; sharp keeps each pixel's core and blends only where
// two pixels meet, as a linear fit of the whole-number blow-up does; rows are redrawn only where a frame row shows.
TEST(PictureScaler, NearestAndSharpRowsAndTheRowsAFrameRowReaches) {
  constexpr uint32_t W = 0xFFFFFF;
  constexpr uint32_t GREY = 0x7F7F7F;
  Frame frame{2, 2, {0, W, W, 0}};
  struct Case {
    int area_width, area_height;
    bool sharp;
    ScaleFactors prescale;
    std::vector<uint32_t> first_row;
  };
  const Case cases[] = {
      {6, 4, false, {1, 1}, {0, 0, 0, W, W, W}},
      {5, 4, false, {1, 1}, {0, 0, W, W, W}},    // the middle centre lies on the edge: the right pixel
      {5, 4, true, {3, 2}, {0, 0, GREY, W, W}},  // blown up to 6: the middle pixel falls between the two
      {6, 4, true, {3, 2}, {0, 0, 0, W, W, W}},  // a whole multiple: sharp is nearest
  };
  for (const Case &c : cases) {
    PictureScaler scaler;
    scaler.set_up(frame.width, frame.height, c.area_width, c.area_height, c.sharp, c.prescale);
    EXPECT_TRUE(scaler.matches(frame.width, frame.height, c.area_width, c.area_height, c.sharp, c.prescale));
    std::vector<uint32_t> out(static_cast<size_t>(c.area_width * c.area_height), 0x123456);
    scaler.draw(frame, RowSpan{0, c.area_height}, out.data(), c.area_width);
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + c.area_width), c.first_row) << c.area_width;
    const std::vector<uint32_t> last(out.end() - c.area_width, out.end());
    EXPECT_EQ(last[0], W) << "the second frame row is the first one's opposite";
    // Frame row 1 shows in the lower half only; drawing just those rows leaves the upper half alone.
    const RowSpan rows = scaler.area_rows(RowSpan{1, 2});
    EXPECT_EQ(rows.end, c.area_height);
    EXPECT_GE(rows.first, 1);
    EXPECT_LE(rows.first, c.area_height / 2);
    std::vector<uint32_t> partial(out.size(), 0x123456);
    scaler.draw(frame, rows, partial.data(), c.area_width);
    EXPECT_EQ(partial[0], 0x123456u);
    EXPECT_EQ(std::vector<uint32_t>(partial.end() - c.area_width, partial.end()), last);
  }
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
      {1600, 1200, 320, Aspect::FourThree, {5, 6}},  // exactly 1.2 tall
      {1920, 1200, 320, Aspect::FourThree, {5, 6}},
      {3840, 2400, 320, Aspect::FourThree, {10, 12}},
      {1920, 1080, 320, Aspect::FourThree, {4, 5}},  // 1.25: the nearest to 1.2 at five rows down
      {960, 720, 320, Aspect::FourThree, {3, 3}},
      {640, 1000, 320, Aspect::FourThree, {2, 3}},   // narrow: fewer rows rather than a squashed pixel
      {1920, 1200, 640, Aspect::FourThree, {3, 6}},  // 80 columns: a pixel 2.4 tall, 2 here
      {1920, 1080, 320, Aspect::Square, {5, 5}},
      {1000, 700, 320, Aspect::Stretch, {3, 3}},
      {319, 700, 320, Aspect::FourThree, {0, 0}},  // not even once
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

// A notice is the game's font, light on a dark box: each character's glyph where it belongs, what the font lacks as
// '?', and a text too long for the room cut with an ellipsis.
TEST(WindowNotice, DrawsTheTextInTheGamesFont) {
  constexpr int MARGIN = 3;
  const auto glyph_at = [](const NoticePicture &notice, int index) {
    Glyph glyph{};
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        const uint32_t pixel = notice.pixels[static_cast<size_t>((MARGIN + row) * notice.width + MARGIN + index * 8 +
                                                                 column)];
        if (pixel != notice.pixels[0]) glyph[static_cast<size_t>(row)] |= static_cast<uint8_t>(0x80 >> column);
      }
    }
    return glyph;
  };
  struct Case {
    const char *text;
    int most;
    std::vector<uint8_t> codes;
  };
  const Case cases[] = {
      {"Pausa", 40, {'P', 'a', 'u', 's', 'a'}},
      {"m\xC3\xBAsica \xE2\x82\xAC", 40, {'m', 0xA3, 's', 'i', 'c', 'a', ' ', '?'}},  // u acute; no euro
      {"captura guardada", 8, {'c', 'a', 'p', 't', 'u', '.', '.', '.'}},
  };
  for (const Case &c : cases) {
    const NoticePicture notice = draw_notice(c.text, c.most);
    ASSERT_EQ(notice.width, static_cast<int>(c.codes.size()) * 8 + 2 * MARGIN) << c.text;
    ASSERT_EQ(notice.height, 8 + 2 * MARGIN);
    for (size_t i = 0; i < c.codes.size(); ++i) {
      EXPECT_EQ(glyph_at(notice, static_cast<int>(i)), CP437_GLYPHS[c.codes[i]]) << c.text << " character " << i;
    }
  }
}

// Where a notice goes: in the bar below the picture, else the one to its left, else over the picture's bottom-left
// corner; never off the output.
TEST(WindowNotice, GoesInABlackBarWhenOneHasRoomElseOverThePicturesEdge) {
  struct Case {
    const char *what;
    int output_width, output_height;
    PictureArea picture;
    int width, height;
    std::vector<int> place;  // x, y
  };
  const Case cases[] = {
      {"a tall window: the bar below", 800, 900, {0, 150, 800, 600}, 300, 28, {8, 758}},
      {"a wide screen: the bar on the left", 1920, 1080, {240, 0, 1440, 1080}, 200, 42, {20, 1030}},
      {"a wide screen, a long notice: over the picture", 1366, 768, {171, 0, 1024, 768}, 300, 28, {179, 732}},
      {"a 4:3 window: over the picture", 1024, 768, {0, 0, 1024, 768}, 300, 28, {8, 732}},
      {"a tiny window", 320, 20, {0, 0, 320, 20}, 300, 28, {8, 0}},
      {"a notice as wide as the screen: moved left", 1366, 768, {171, 0, 1024, 768}, 1340, 28, {18, 732}},
      {"wider than the screen: from its left edge", 1366, 768, {171, 0, 1024, 768}, 1400, 28, {0, 732}},
  };
  for (const Case &c : cases) {
    const PictureArea at = notice_place(c.output_width, c.output_height, c.picture, c.width, c.height);
    EXPECT_EQ((std::vector<int>{at.x, at.y}), c.place) << c.what;
    EXPECT_EQ((std::vector<int>{at.width, at.height}), (std::vector<int>{c.width, c.height})) << c.what;
  }
  EXPECT_EQ(notice_scale(240), 1);
  EXPECT_EQ(notice_scale(768), 2);
  EXPECT_EQ(notice_scale(2160), 4);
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
constexpr uint8_t USAGE_KEYPAD_7 = 0x5F;
constexpr uint8_t SCAN_A = 0x1E;
constexpr uint8_t SCAN_KEYPAD_7 = 0x47;

TEST_F(KeyRecord, NamedKeysAndScanCodesReplayAsTheSameEvents) {
  record(10, key(USAGE_A, true, 'a'), SCAN_A, true);
  record(11, key(USAGE_A, false), SCAN_A, true);
  record(12, key(USAGE_KEYPAD_7, true), SCAN_KEYPAD_7, true);  // Num Lock off: it types no 7, so its scan code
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
            (std::vector<int>{12, SCAN_KEYPAD_7, 1}));
  EXPECT_EQ((std::vector<int>{events[3].key.usage, events[3].key.scan}), (std::vector<int>{0, 0x39}));
}

TEST_F(KeyRecord, ACharacterTheNameDoesNotTypeIsTypedWhereTheBufferTakesIt) {
  record(20, key(USAGE_A, true, 'A'), SCAN_A, true);   // Shift+A
  record(22, key(USAGE_Q, true, 'a'), 0x10, true);     // another layout
  record(24, key(USAGE_A, true, 0xA4), SCAN_A, true);  // n with tilde
  record(26, key(USAGE_A, true, 'A'), SCAN_A, false);  // the key handler sees scan codes only
  const std::vector<ScriptEvent> events = replayed();
  std::vector<int> downs;
  for (const ScriptEvent &e : events) {
    if (e.key.down) downs.push_back(e.key.character);
  }
  EXPECT_EQ(downs, (std::vector<int>{'A', 'a', 0xA4, 'a'}));
}

TEST_F(KeyRecord, LettingGoOfEverythingIsWrittenAsTheReleasesOfWhatWasHeld) {
  record(5, key(USAGE_A, true, 'a'), SCAN_A, false);
  record(5, key(USAGE_KEYPAD_7, true), SCAN_KEYPAD_7, true);  // goes up as it went down, by its scan code
  record(6, key(USAGE_F1, true), 0x3B, false);
  record(7, key(USAGE_F1, false), 0x3B, false);
  release_all(9);
  release_all(10);  // nothing held any more
  const std::vector<ScriptEvent> events = replayed();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ((std::vector<int>{int(events[4].tick), events[4].key.usage, events[4].key.down}),
            (std::vector<int>{9, USAGE_A, 0}));
  EXPECT_EQ((std::vector<int>{int(events[5].tick), events[5].key.scan, events[5].key.down}),
            (std::vector<int>{9, SCAN_KEYPAD_7, 0}));
}

// Every key of the keyboard, with every character a live host may give it (none, the one of its own, or any a text
// brings), typed or seen by the key handler: the machine takes from the recorded line what it took from the key.
class KeyRecordReplay : public KeyRecord {
 protected:
  struct Handler : KeyHandler {
    void key(uint8_t scan, bool down) override { codes.push_back(scan * 2 + (down ? 1 : 0)); }
    std::vector<int> codes;
  };
  void SetUp() override {
    for (Machine *m : {&live, &replay}) m->LOAD_BLOCK(REBOTE_BUILD_DIR "/TECLAINT.BIN", -512);
  }

  // What the game takes from the machine: the handler's codes, or READ_KEY's text.
  std::vector<int> taken(Machine &m, bool typing) {
    std::vector<int> out;
    if (!typing) {
      out = handler.codes;
      handler.codes.clear();
      return out;
    }
    for (std::string got = m.READ_KEY(); !got.empty(); got = m.READ_KEY()) {
      for (const char c : got) out.push_back(static_cast<uint8_t>(c));
      out.push_back(-1);
    }
    return out;
  }
  testing::TestHost live_host, replay_host;
  Machine live{live_host, DATA_LIST()};
  Machine replay{replay_host, DATA_LIST()};
  Handler handler;
};

TEST_F(KeyRecordReplay, EveryKeyReplaysWithWhatTheMachineTookFromIt) {
  std::vector<uint8_t> texts;
  for (int c = ' '; c < 256; ++c) texts.push_back(static_cast<uint8_t>(c));
  uint64_t tick = 1;
  for (const bool typing : {true, false}) {
    for (Machine *m : {&live, &replay}) m->keyboard().connect(typing ? nullptr : &handler);
    for (int usage = 1; usage < KEY_POSITIONS; ++usage) {
      const KeyEvent press = key(static_cast<uint8_t>(usage), true);
      if (live.scan_code_of(press) == 0) continue;  // no key of the PC keyboard
      std::vector<uint8_t> characters = {0, control_character(press.usage)};
      characters.insert(characters.end(), texts.begin(), texts.end());
      for (const uint8_t character : characters) {
        out.str("");
        KeyEvent down = press;
        down.character = character;
        record(tick, down, live.key_event(down), typing);
        const KeyEvent up = key(static_cast<uint8_t>(usage), false);
        record(tick + 1, up, live.key_event(up), typing);
        const std::vector<int> wanted = taken(live, typing);
        for (const ScriptEvent &e : replayed()) replay.key_event(e.key);
        ASSERT_EQ(taken(replay, typing), wanted) << "usage " << usage << " character " << int{character}
                                                  << (typing ? " typed" : " to the handler") << ":\n"
                                                  << out.str();
        tick += 2;
      }
    }
  }
}

TEST(KeyRecordText, TypableCharacters) {
  EXPECT_EQ(typable_text('x'), "x");
  EXPECT_EQ(typable_text(0xA4), "\xC3\xB1");
  EXPECT_EQ(typable_text(13), "");
  EXPECT_EQ(typable_text(127), "\xE2\x8C\x82");
}

// The default control keys: left, right, space, F1.
constexpr std::array<uint8_t, 4> CONTROL_SCANS{0x4B, 0x4D, 0x39, 0x3B};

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
  const ControlScans scans = control_scans(CONTROL_SCANS);
  EXPECT_EQ((std::vector<int>{scans.left, scans.right, scans.jump, scans.pause}),
            (std::vector<int>{0x4B, 0x4D, 0x39, 0x3B}));
  PadKeys pad;
  std::vector<KeyEvent> out;
  pad.button(PadButton::South, true, scans, out);
  pad.button(PadButton::Start, true, scans, out);
  EXPECT_EQ(seen(out), (std::vector<PadSeen>{{0, 0x39, true}, {0, 0x3B, true}}));
}

// In play Back is Esc only once held BACK_HOLD_TICKS clock ticks: a tap does nothing, a hold ends the game. In
// the menus and where typed keys are read it is Esc at once (the next test).
TEST(GamepadKeys, BackInPlayIsEscOnlyWhenHeld) {
  const ControlScans scans = control_scans(CONTROL_SCANS);
  PadKeys pad;
  std::vector<KeyEvent> out;
  pad.button(PadButton::Back, true, scans, out);
  for (int tick = 1; tick < BACK_HOLD_TICKS; ++tick) pad.tick(scans, out);
  pad.button(PadButton::Back, false, scans, out);
  EXPECT_TRUE(out.empty()) << "a tap of Back pressed Esc";
  pad.button(PadButton::Back, true, scans, out);
  for (int tick = 1; tick < BACK_HOLD_TICKS; ++tick) pad.tick(scans, out);
  EXPECT_TRUE(out.empty());
  ControlScans menu = scans;
  menu.mode = PadMode::Menu;  // the screen the hold began in decides, not the one it ends in
  pad.tick(menu, out);
  pad.tick(menu, out);
  ASSERT_EQ(seen(out), (std::vector<PadSeen>{{USAGE_ESCAPE, 0, true}}));
  EXPECT_EQ(out[0].character, CHARACTER_ESCAPE);  // the menus read Esc by its character
  pad.button(PadButton::Back, false, menu, out);
  EXPECT_EQ(seen(out).back(), (PadSeen{USAGE_ESCAPE, 0, false}));
}

TEST(GamepadKeys, SouthAndStartGoOnInTheMenuAndWhereTypedKeysAreRead) {
  constexpr uint8_t USAGE_1 = 0x1E;
  constexpr uint8_t USAGE_SPACE = 0x2C;
  struct Case {
    PadMode mode;
    PadButton button;
    PadSeen press;
    uint8_t character;
  };
  const Case cases[] = {
      {PadMode::Play, PadButton::South, {0, 0x39, true}, 0},
      {PadMode::Play, PadButton::Start, {0, 0x3B, true}, 0},
      {PadMode::Menu, PadButton::South, {USAGE_1, 0, true}, '1'},
      {PadMode::Menu, PadButton::Start, {USAGE_1, 0, true}, '1'},
      {PadMode::Menu, PadButton::Back, {USAGE_ESCAPE, 0, true}, CHARACTER_ESCAPE},
      {PadMode::Menu, PadButton::DpadLeft, {0, 0x4B, true}, 0},
      {PadMode::Typing, PadButton::South, {USAGE_SPACE, 0, true}, ' '},
      {PadMode::Typing, PadButton::Start, {USAGE_ENTER, 0, true}, CHARACTER_ENTER},
      {PadMode::Typing, PadButton::Back, {USAGE_ESCAPE, 0, true}, CHARACTER_ESCAPE},
  };
  for (const Case &c : cases) {
    ControlScans scans = control_scans(CONTROL_SCANS);
    scans.mode = c.mode;
    PadKeys pad;
    std::vector<KeyEvent> out;
    pad.button(c.button, true, scans, out);
    scans.mode = PadMode::Play;  // the screen changed while the button was held: it lets go of what it pressed
    pad.button(c.button, false, scans, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(seen(out)[0], c.press) << static_cast<int>(c.mode) << " " << static_cast<int>(c.button);
    EXPECT_EQ(out[0].character, c.character);
    EXPECT_EQ(seen(out)[1], (PadSeen{c.press.usage, c.press.scan, false}));
  }
}

TEST(GamepadKeys, DpadAndStickShareAKeyThatGoesUpWithItsOwnScanCode) {
  ControlScans scans = control_scans(CONTROL_SCANS);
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

// A folder of the test's own under the system's temporary folder, removed at the end.
class ScreenshotPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "rebote-shots-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(ScreenshotPlace, PicturesFolderThenHomePicturesThenTheDataFolderMade) {
  const std::filesystem::path home = root_ / "home";
  const std::filesystem::path named = root_ / "named";
  const std::filesystem::path listed = home / "Bilder";
  std::filesystem::create_directories(named);
  std::filesystem::create_directories(listed);
  std::filesystem::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                     << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                     << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  std::filesystem::create_directories(root_ / "home2" / "Pictures");
  struct Case {
    std::map<std::string, std::string> environment;
    std::filesystem::path folder;
  };
  const std::string config = (root_ / "config").string();
  const Case cases[] = {
      {{{"HOME", home.string()}, {"XDG_PICTURES_DIR", named.string()}}, named},
      {{{"HOME", home.string()}, {"XDG_PICTURES_DIR", (root_ / "gone").string()}, {"XDG_CONFIG_HOME", config}},
       listed},  // a pictures folder that is not there is passed over
      {{{"HOME", (root_ / "home2").string()}}, root_ / "home2" / "Pictures"},
      {{{"HOME", (root_ / "home3").string()}}, root_ / "home3" / ".local" / "share" / "rebote"},
      {{{"HOME", (root_ / "home3").string()}, {"XDG_DATA_HOME", (root_ / "data").string()}}, root_ / "data" / "rebote"},
      {{}, {}},  // neither HOME nor any XDG folder: none
  };
  for (const Case &c : cases) {
    const auto lookup = [&c](const char *name) -> const char * {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    std::string error;
    EXPECT_EQ(screenshot_folder(lookup, error), c.folder) << c.folder;
    EXPECT_EQ(error.empty(), !c.folder.empty()) << error;
    if (!c.folder.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(c.folder));
    }
  }
}

TEST_F(ScreenshotPlace, NamedByTheTimeAndNeverOverAnotherFile) {
  std::tm time{};
  time.tm_year = 2026 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 2;
  time.tm_hour = 3;
  time.tm_min = 4;
  time.tm_sec = 5;
  const std::string name = screenshot_name(time);
  EXPECT_EQ(name, "rebote-20260102-030405.png");
  EXPECT_EQ(unused_path(root_, name), root_ / name);
  std::ofstream(root_ / name) << "taken";
  EXPECT_EQ(unused_path(root_, name), root_ / "rebote-20260102-030405-2.png");
  std::filesystem::create_symlink(root_ / "nowhere", root_ / "rebote-20260102-030405-2.png");  // a dangling link
  EXPECT_EQ(unused_path(root_, name), root_ / "rebote-20260102-030405-3.png");
}

}  // namespace
}  // namespace rebote
