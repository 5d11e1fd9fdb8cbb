// The pieces the window and the browser share: the live input (keys, pads, focus and the hand-over of a tick's
// keys, recorded), what the pads mean on each screen, and the picture last shown.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "data/data_list.h"
#include "host/live/live_input.h"
#include "host/live/shown_picture.h"
#include "media/frame.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "test_machine.h"

namespace rebote {
namespace {

// The first argument outranks the second: while it is true the answer is Typing whatever the
// second says, and the second chooses between Menu and Play only once the first is false. All four
// combinations are checked, so a change in that order shows here.
TEST(PadMode, TypingComesFirstThenTheMenuThenPlay) {
  EXPECT_EQ(pad_mode(true, true), PadMode::Typing);
  EXPECT_EQ(pad_mode(true, false), PadMode::Typing);
  EXPECT_EQ(pad_mode(false, true), PadMode::Menu);
  EXPECT_EQ(pad_mode(false, false), PadMode::Play);
}

// A program before its start: no key handler is installed, so the pads type.
struct LiveInputFixture : ::testing::Test {
  // The order of these members matters, since C++ builds them from top to bottom and destroys them
  // in reverse: the machine is given the host, the program the machine, the recorder the stream,
  // and the input a pointer to the recorder.
  testing::TestHost host;
  Machine machine{host, DATA_LIST()};
  Program program{machine};
  std::ostringstream recorded;
  KeyRecorder recorder{recorded};
  LiveInput input{&recorder};

  void SetUp() override { input.attach(program.view(), machine); }

  // The lines the recorder wrote after its heading.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream text(recorded.str());
    for (std::string line; std::getline(text, line);) {
      // The heading is told apart by its leading "#", so the tests compare key lines only and need
      // not follow its wording.
      if (!line.starts_with("#")) out.push_back(line);
    }
    return out;
  }
};

constexpr uint8_t USAGE_A = 4;

TEST_F(LiveInputFixture, AScriptsKeysGoFirstThenTheQueuesEachRecordedAsItIsHandedOver) {
  // The parse error is not checked here; a script that failed to parse would show up below as a
  // missing "3 down esc".
  ScriptError error;
  input.play_script(parse_script("3 down esc\n", error));
  input.key(USAGE_A, true);
  input.text("a");
  // Tick 3 takes the script's event first and then the queued press, although both were waiting
  // before the call. The text "a" adds no line of its own.
  input.hand_over_keys(machine, 3);
  input.key(USAGE_A, false);
  input.hand_over_keys(machine, 4);
  EXPECT_EQ(lines(), (std::vector<std::string>{"3 down esc", "3 down a", "4 up a"}));
  EXPECT_TRUE(machine.keyboard().typed_waiting());
}

TEST_F(LiveInputFixture, WhileTheProgramReadsTypedKeysSouthIsTheSpaceBarAndStartIsEnter) {
  input.pad_button(7, PadButton::South, true);
  input.pad_button(7, PadButton::Start, true);
  input.hand_over_keys(machine, 1);
  input.pad_button(7, PadButton::South, false);
  input.pad_button(7, PadButton::Start, false);
  input.hand_over_keys(machine, 2);
  EXPECT_EQ(lines(), (std::vector<std::string>{"1 down space", "1 down enter", "2 up space", "2 up enter"}));
}

// Both pads hold a key when the focus goes, so tick 2 must release two keys. South went down
// first, yet esc comes up first, because its key position 0x29 is below the space bar's 0x2C. Tick
// 3 writes nothing, and pad 1 must press again before its removal has a key to release at tick 5.
TEST_F(LiveInputFixture, LosingTheFocusLetsGoOfThePadsKeysAndAPadGoneLetsGoOfItsOwn) {
  input.pad_button(1, PadButton::South, true);
  input.pad_button(2, PadButton::Back, true);
  input.hand_over_keys(machine, 1);
  input.focus_lost();
  input.hand_over_keys(machine, 2);
  input.pad_button(1, PadButton::South, false);  // already let go: nothing more
  input.pad_button(2, PadButton::Back, false);
  input.hand_over_keys(machine, 3);
  input.pad_button(1, PadButton::South, true);
  input.hand_over_keys(machine, 4);
  input.pad_gone(1);
  input.pad_gone(9);  // never seen
  input.hand_over_keys(machine, 5);
  // The machine's release of everything is written as the releases of what was held, by key position.
  EXPECT_EQ(lines(), (std::vector<std::string>{"1 down space", "1 down esc", "2 up esc", "2 up space", "4 down space",
                                               "5 up space"}));
}

// ------------------------------------------------------------------ the picture last shown

struct ShownPictureFixture : ::testing::Test {
  testing::TestHost host;
  Machine machine{host, DATA_LIST()};
  Display& display = machine.display;
  ShownPicture shown;
};

TEST_F(ShownPictureFixture, ChangedUntilShownThenByItsBytesItsModeAndItsWidth) {
  EXPECT_TRUE(shown.changed(display, 0));
  EXPECT_FALSE(shown.anything());
  shown.remember(display, 0);
  EXPECT_FALSE(shown.changed(display, 0));
  EXPECT_TRUE(shown.same_mode(display));
  // XOR with a value other than zero changes the byte whatever it held before. Each later step
  // follows a fresh remember, so only the newest change can be what is noticed.
  machine.memory.video_byte(100) ^= 0x55;
  EXPECT_TRUE(shown.changed(display, 0));
  shown.remember(display, 0);
  display.TEXT_WIDTH(display.width() == 80 ? 40 : 80);
  EXPECT_FALSE(shown.same_mode(display));
  EXPECT_TRUE(shown.changed(display, 0));
  shown.remember(display, 0);
  display.SCREEN_MODE(1);
  EXPECT_FALSE(shown.same_mode(display));
  EXPECT_TRUE(shown.changed(display, 0));
}

TEST_F(ShownPictureFixture, TheBlinkPhaseTurnsTheTextModesOnly) {
  struct Case {
    int mode;
    uint64_t later_clocks;
    bool turned;
  };
  // The picture is remembered at clock 0, in the first phase. One clock before the phase length
  // nothing has turned, at the full length it has, and at twice the length the phase is back where
  // it began. Mode 1 does not turn even at the full length.
  const Case cases[] = {{0, BLINK_PHASE_CLOCKS - 1, false},
                        {0, BLINK_PHASE_CLOCKS, true},
                        {0, 2 * BLINK_PHASE_CLOCKS, false},
                        {1, BLINK_PHASE_CLOCKS, false}};
  for (const Case& c : cases) {
    // The mode is set before the picture is remembered, so the mode change itself cannot count as
    // a difference.
    display.SCREEN_MODE(c.mode);
    ShownPicture picture;
    picture.remember(display, 0);
    EXPECT_EQ(picture.blink_turned(display, c.later_clocks), c.turned) << c.mode << " " << c.later_clocks;
    EXPECT_EQ(picture.changed(display, c.later_clocks), c.turned) << c.mode << " " << c.later_clocks;
    // Blinking text is visible in the phase of clock 0, so in mode 0 a turned phase means hidden;
    // in mode 1 the answer is visible throughout.
    EXPECT_EQ(blink_visible(display, c.later_clocks), c.mode != 0 || !c.turned);
  }
}

}  // namespace
}  // namespace rebote
