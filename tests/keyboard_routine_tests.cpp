// The keyboard routine: the key-state table, its mailboxes, installing and removing it.
#include <gtest/gtest.h>

#include "lowlevel/keyboard_routine.h"
#include "test_machine.h"

namespace rebote {
namespace {

using testing::scan_key;

class KeyboardRoutineTest : public ::testing::Test, protected testing::MachineFixture {
 protected:
  void SetUp() override {
    machine.LOAD_BLOCK(REBOTE_BUILD_DIR "/TECLAINT.BIN", -512);
    routine.TECLADO(1);
  }
  void press(uint8_t scan, bool down) { machine.key_event(scan_key(scan, down)); }
  void press_position(uint8_t usage, bool down) {
    KeyEvent key;
    key.usage = usage;
    key.down = down;
    machine.key_event(key);
  }
  int lowest() {
    routine.TECLADO(2);
    return machine.PEEK(-2);
  }
  int count() {
    routine.TECLADO(4);
    return machine.PEEK(-8);
  }
  KeyboardRoutine routine{machine};
};

TEST_F(KeyboardRoutineTest, MailboxesReportTheLowestKeyAndTheCount) {
  EXPECT_EQ(lowest(), 128);
  EXPECT_EQ(count(), 0);
  press(6, true);
  press(2, true);
  EXPECT_EQ(lowest(), 2);
  EXPECT_EQ(count(), 2);
  press(2, false);
  EXPECT_EQ(lowest(), 6);
  EXPECT_EQ(count(), 1);
}

TEST_F(KeyboardRoutineTest, KeyPositionsMapThroughTheHandlerFile) {
  struct Case {
    uint8_t usage;
    uint8_t scan;
  };
  const Case cases[] = {
      {0x50, 0x4B}, {0x5C, 0x4B},  // both cursor-left keys
      {0x4F, 0x4D}, {0x5E, 0x4D},  // both cursor-right keys
      {0xE0, 0x1D}, {0xE4, 0x1D},  // both Ctrl keys
      {0x56, 0x4A}, {0x57, 0x4E},  // keypad minus and plus
      {0x2C, 0x39}, {0x3A, 0x3B}, {0x29, 0x01}, {0x1E, 0x02},
  };
  for (const Case& c : cases) {
    press_position(c.usage, true);
    EXPECT_NE(machine.PEEK(-256 + c.scan), 0) << std::hex << int(c.usage);
    press_position(c.usage, false);
    EXPECT_EQ(machine.PEEK(-256 + c.scan), 0) << std::hex << int(c.usage);
  }
}

TEST_F(KeyboardRoutineTest, RemovedRoutineSendsPressesToTheTypeAheadBuffer) {
  press(30, true);
  routine.TECLADO(256);  // only the low byte counts: remove
  machine.key_event(scan_key(48, true, 'b'));
  machine.key_event(scan_key(0x38, true));  // Alt alone types nothing
  machine.key_event(scan_key(0x2A, true));  // nor does Shift
  machine.key_event(scan_key(59, true));
  EXPECT_EQ(machine.READ_KEY(), "b");
  EXPECT_EQ(machine.READ_KEY(), std::string("\0;", 2));  // F1: code 0 and scan code 59
  EXPECT_EQ(machine.READ_KEY(), "");
  EXPECT_NE(machine.PEEK(-256 + 30), 0);  // the table keeps its last state
  routine.TECLADO(1);  // install again: the table starts clear
  EXPECT_EQ(lowest(), 128);
  press(30, true);  // a repeat of the held key is seen again
  EXPECT_EQ(lowest(), 30);
}

TEST_F(KeyboardRoutineTest, OtherCodesDoNothing) {
  press(30, true);
  routine.TECLADO(7);
  EXPECT_EQ(lowest(), 30);
  routine.TECLADO(3);
  EXPECT_EQ(lowest(), 128);
}

TEST_F(KeyboardRoutineTest, FocusLossReleasesEveryKey) {
  press_position(0x50, true);
  press(57, true);
  machine.release_all_keys();
  EXPECT_EQ(count(), 0);
}

}  // namespace
}  // namespace rebote
