// The machine's services: data list, random numbers, memory reads, block files, keys and lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "data/data_list.h"
#include "media/frame.h"
#include "platform/runtime_error.h"
#include "test_machine.h"

namespace rebote {
namespace {

using testing::MachineFixture;
using testing::scan_key;

// Runs the call and gives the number of the RuntimeError it throws, or 0 when it returns normally,
// so a call that wrongly succeeds fails the comparison with the expected error. Any other
// exception passes through and fails the test.
ErrorNumber error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const RuntimeError& error) {
    return error.number();
  }
  return ErrorNumber{0};
}

TEST(DataListTest, ItemsReadAsTextsAndNumbers) {
  testing::MachineFixture f;
  DataReader& data = f.machine.data();
  data.RESTORE_TO(0);
  std::vector<long> keys;
  for (int i = 0; i < 5; ++i) keys.push_back(data.READ_NUMBER());
  EXPECT_EQ(keys, (std::vector<long>{4, 75, 77, 57, 59}));
  data.RESTORE_TO(158);
  EXPECT_EQ(data.READ_NUMBER(), 2048);
  data.RESTORE_TO(161);
  EXPECT_EQ(data.READ_NUMBER(), 2432);
  // Goes back to 10 on every call and keeps the last of `scan` items read, so the item's place,
  // counted from 1, is the scan code: name(57) reads 57 items and keeps "Espacio".
  const auto name = [&](int scan) {
    data.RESTORE_TO(10);
    std::string text;
    for (int i = 0; i < scan; ++i) text = data.READ_ITEM();
    return text;
  };
  EXPECT_EQ(name(1), "ESC");
  EXPECT_EQ(name(39), "\xA5");
  EXPECT_EQ(name(57), "Espacio");
  EXPECT_EQ(name(83), "Del");
  // An empty item is returned as an empty text and still counts as a place; it is not an error and
  // is not skipped.
  EXPECT_EQ(name(84), "");
  EXPECT_EQ(name(129), "");
  data.RESTORE_TO(162);
  EXPECT_EQ(data.READ_ITEM(), "O4L32T80MB");
  data.RESTORE_TO(230);
  // This is the last item of the list, so the next read must report that the data has run out
  // rather than start over.
  EXPECT_EQ(data.READ_ITEM(), "*");
  EXPECT_EQ(error_of([&] { data.READ_ITEM(); }), ErrorNumber::OutOfData);
  data.RESTORE_TO(6);
  EXPECT_EQ(error_of([&] { data.READ_NUMBER(); }), ErrorNumber::NotANumber);
}

// Leading blanks are skipped and reading stops at the first character that does not fit, so "
// -12abc" gives -12. Hexadecimal values are taken as signed 16-bit numbers: &hFFFF is 65535 -
// 65536 = -1, while &H7FFF stays 32767. A decimal number that is too large stops at 2147483647.
TEST(DataListTest, NumberConversion) {
  struct Case {
    const char* text;
    long value;
  };
  const Case cases[] = {{"75", 75},
                        {"  -12abc", -12},
                        {"&H980", 2432},
                        {"&hFFFF", -1},
                        {"&H7FFF", 32767},
                        {"+8", 8},
                        {"99999999999999", 2147483647L}};
  for (const Case& c : cases) EXPECT_EQ(data_number(c.text), c.value) << c.text;
  // None of these has a digit where the number should start; a sign or a prefix alone is not read
  // as zero.
  for (const char* bad : {"", "-", "&H", "&HG", "x1"}) {
    EXPECT_EQ(error_of([&] { data_number(bad); }), ErrorNumber::NotANumber) << bad;
  }
}

// A newly made generator starts from the same state every time, so changing its arithmetic or its
// starting value breaks these three numbers.
TEST(RandomTest, TheSequenceIsFixed) {
  Random random;
  EXPECT_NEAR(random.RANDOM(), 0.96862006, 1e-8);
  EXPECT_NEAR(random.RANDOM(), 0.20171141, 1e-8);
  EXPECT_NEAR(random.RANDOM(), 0.51951597, 1e-8);
}

// A negative address counts back from 65536, so -2 and 65534 are the same cell, FFFEh. The two
// failing calls lie one step outside the accepted range of -32768 to 65535.
TEST(MemoryTest, PeekTakesNegativeAddressesFromTheTop) {
  MachineFixture f;
  f.machine.memory.work[0xFFFE] = 42;
  EXPECT_EQ(f.machine.PEEK(-2), 42);
  EXPECT_EQ(f.machine.PEEK(65534), 42);
  EXPECT_EQ(error_of([&] { f.machine.PEEK(65536); }), ErrorNumber::AddressOutOfRange);
  EXPECT_EQ(error_of([&] { f.machine.PEEK(-32769); }), ErrorNumber::AddressOutOfRange);
}

// Gives each test a folder of its own, named after the test, so files with the same name in
// different tests do not meet. The folder and all in it are removed afterwards.
class BlockFileTest : public ::testing::Test, protected MachineFixture {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("rebote_blocks_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = folder / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the caller gets its path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.string();
  }
  // Builds a seven-byte header and the body after it. Offset and length are stored low byte first,
  // so 0x1234 becomes 34h, 12h. The length is a separate argument, not taken from the body, so
  // that a test can make the header promise more or less than the file holds.
  static std::vector<uint8_t> block(uint16_t saved_offset, uint16_t length, std::vector<uint8_t> body) {
    std::vector<uint8_t> bytes = {
        0xFD, 0x00, 0x70, uint8_t(saved_offset), uint8_t(saved_offset >> 8), uint8_t(length), uint8_t(length >> 8)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  }
  std::filesystem::path folder;
};

TEST_F(BlockFileTest, LoadsAtTheCallersOffsetWhateverTheHeaderSays) {
  const auto path = write("A.BIN", block(0x1234, 3, {1, 2, 3}));
  machine.LOAD_BLOCK(path, 0);
  EXPECT_EQ(machine.PEEK(0), 1);
  EXPECT_EQ(machine.PEEK(2), 3);
  EXPECT_EQ(machine.PEEK(0x1234), 0);
  // The offset -512 is FE00h counted from the top of the segment, so the second byte of the block
  // lands at FE01h.
  machine.LOAD_BLOCK(path, -512);
  EXPECT_EQ(machine.PEEK(0xFE01), 2);
}

TEST_F(BlockFileTest, OversizedFileLoadsOnlyTheLengthItsHeaderGives) {
  std::vector<uint8_t> bytes = block(0, 2, {4, 5});
  // The extra 70000 bytes are more than a whole 64 KiB segment. They are nines, so a loader that
  // went by the file's size would leave a 9 at 102h instead of 0.
  bytes.resize(bytes.size() + 70000, 9);
  machine.LOAD_BLOCK(write("BIG.BIN", bytes), 0x100);
  EXPECT_EQ(machine.PEEK(0x101), 5);
  EXPECT_EQ(machine.PEEK(0x102), 0);
}

TEST_F(BlockFileTest, ShortFileLoadsWhatItHasAndTheSegmentEndIsNeverPassed) {
  // The header promises 100 bytes but the file has three. The 99 just behind them shows that the
  // missing part is left alone, not cleared.
  machine.memory.work[3] = 99;
  machine.LOAD_BLOCK(write("SHORT.BIN", block(0, 100, {7, 8, 9})), 0);
  EXPECT_EQ(machine.PEEK(2), 9);
  EXPECT_EQ(machine.PEEK(3), 99);
  // A block that would run past the top of the segment loads up to FFFFh only.
  machine.memory.work[0] = 0;
  // Cell 0 was cleared first because the load above left a 7 there, the same value a wrapped block
  // would write. Here 5 goes to FFFEh and 6 to FFFFh, and the 7 and 8 must be dropped.
  machine.LOAD_BLOCK(write("LONG.BIN", block(0, 4, {5, 6, 7, 8})), 0xFFFE);
  EXPECT_EQ(machine.PEEK(0xFFFF), 6);
  EXPECT_EQ(machine.PEEK(0), 0);
}

TEST_F(BlockFileTest, ErrorsOfMissingBadAndUnreadableFiles) {
  EXPECT_EQ(error_of([&] { machine.LOAD_BLOCK((folder / "NONE.BIN").string(), 0); }), ErrorNumber::FileNotFound);
  EXPECT_EQ(error_of([&] { machine.LOAD_BLOCK((folder / "NO_DIR" / "A.BIN").string(), 0); }),
            ErrorNumber::PathNotFound);
  // A plain file used as a folder in the path gives the same error as a folder that does not
  // exist.
  const std::string file = write("FILE.BIN", {});
  EXPECT_EQ(error_of([&] { machine.LOAD_BLOCK(file + "/A.BIN", 0); }), ErrorNumber::PathNotFound);
  EXPECT_EQ(error_of([&] {
              // Long enough for a header, but its first byte is FEh and not the FDh that `block`
              // writes.
              machine.LOAD_BLOCK(write("BAD.BIN", {0xFE, 0, 0, 0, 0, 1, 0, 5}), 0);
            }),
            ErrorNumber::BadFileFormat);
  EXPECT_EQ(error_of([&] { machine.LOAD_BLOCK(write("EMPTY.BIN", {}), 0); }), ErrorNumber::BadFileFormat);
  std::filesystem::create_directory(folder / "DIR.BIN");
  EXPECT_EQ(error_of([&] { machine.LOAD_BLOCK((folder / "DIR.BIN").string(), 0); }), ErrorNumber::AccessDenied);
  // The file itself is valid, so the error can come only from the offset, one past the last
  // address of the segment.
  EXPECT_EQ(error_of([&] { machine.LOAD_BLOCK(write("OK.BIN", block(0, 0, {})), 65536); }),
            ErrorNumber::IllegalArgument);
  // A file whose reading fails: the system's own memory file refuses reads at its start.
  EXPECT_EQ(error_of([&] { machine.LOAD_BLOCK("/proc/self/mem", 0); }), ErrorNumber::DeviceIoError);
  if (::geteuid() != 0) {  // root reads whatever the permissions say
    const std::string locked = write("LOCKED.BIN", block(0, 1, {1}));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_EQ(error_of([&] { machine.LOAD_BLOCK(locked, 0); }), ErrorNumber::AccessDenied);
  }
}

class LineEditorTest : public ::testing::Test, protected MachineFixture {
 protected:
  // Types `keys` from tick 1 on, one key a tick, then Enter.
  std::string typed_line(const std::vector<KeyEvent>& keys) {
    // Counting from the machine's present tick lets a test type several lines: the second line's
    // keys are planned after the ticks the first one used up.
    uint64_t tick = machine.tick() + 1;
    for (KeyEvent key : keys) {
      key.down = true;
      host.keys[tick++].push_back(key);
    }
    host.keys[tick].push_back(scan_key(28, true, 13));
    machine.display.SCREEN_MODE(1);
    return machine.INPUT_LINE("NOMBRE? ");
  }
  // Every character gets the same scan code, 30, because the line editor takes the letter from the
  // character code. Keys without a character, such as cursor left, are built by hand in the tests.
  static std::vector<KeyEvent> text(const std::string& s) {
    std::vector<KeyEvent> keys;
    for (const char c : s) keys.push_back(scan_key(30, true, static_cast<uint8_t>(c)));
    return keys;
  }
};

// Leading blanks are dropped and a comma ends the field, unless quotes enclose it. A quote that is
// never closed runs to the end of the line.
TEST_F(LineEditorTest, FirstFieldOfTheLine) {
  EXPECT_EQ(typed_line(text("  ANA,PEPE")), "ANA");
  EXPECT_EQ(typed_line(text("\"A,B\"")), "A,B");
  EXPECT_EQ(typed_line(text("\"OPEN")), "OPEN");
}

TEST_F(LineEditorTest, EditingKeys) {
  // The line goes XY, X after the backspace, unchanged by A5h, XO, X again after cursor left, and
  // finally XZ.
  std::vector<KeyEvent> keys = text("XY");
  keys.push_back(scan_key(14, true, 8));     // backspace
  keys.push_back(scan_key(39, true, 0xA5));  // a character outside 32..126 is ignored
  keys.push_back(scan_key(24, true, 'O'));
  keys.push_back(scan_key(75, true));  // cursor left also rubs out
  keys.push_back(scan_key(24, true, 'Z'));
  EXPECT_EQ(typed_line(keys), "XZ");
  std::vector<KeyEvent> cleared = text("ABC");
  cleared.push_back(scan_key(1, true, 27));  // Esc clears the whole line
  cleared.push_back(scan_key(24, true, 'Q'));
  EXPECT_EQ(typed_line(cleared), "Q");
}

TEST_F(LineEditorTest, TheScreenShowsTheLineAndNoCursorAfterwards) {
  typed_line(text("LUIS"));
  const auto rows = screen_text(machine.display);
  EXPECT_EQ(rows[0], "NOMBRE? LUIS");
  // Cursor rows count from 1 and `rows` from 0, so row 2 is rows[1]: Enter has moved to the next
  // line and no cursor mark is left there.
  EXPECT_EQ(machine.display.cursor_row(), 2);
  EXPECT_EQ(rows[1], "");
}

TEST(LineEditor, LockKeyTypedAloneTakesNoPlaceInTheTypeAhead) {
  testing::MachineFixture f;
  constexpr uint8_t SCAN_A = 0x1E;
  constexpr uint8_t SCAN_ENTER = 0x1C;
  // In one tick: Caps Lock, then more letters than the buffer holds; the next tick Enter.
  std::vector<KeyEvent>& first = f.host.keys[1];
  first.push_back(testing::scan_key(SCAN_CAPS_LOCK, true));
  first.push_back(testing::scan_key(SCAN_CAPS_LOCK, false));
  // The character goes up by one with each press, so the text that comes back shows which presses
  // were kept and which were dropped.
  for (int i = 0; i < TYPE_AHEAD_CAPACITY + 2; ++i) {
    first.push_back(testing::scan_key(SCAN_A, true, static_cast<uint8_t>('A' + i)));
    first.push_back(testing::scan_key(SCAN_A, false));
  }
  // Enter waits for the next tick because the buffer is full at the end of the first; in the same
  // tick it would be lost like the surplus letters, and the line would not end.
  f.host.keys[2] = {testing::scan_key(SCAN_ENTER, true, 13), testing::scan_key(SCAN_ENTER, false)};
  // Fifteen letters come back, A to O, and the two surplus ones are gone. Had the lock key used up
  // a place, the line would end at N.
  EXPECT_EQ(f.machine.INPUT_LINE(""), "ABCDEFGHIJKLMNO");
}

}  // namespace
}  // namespace rebote
