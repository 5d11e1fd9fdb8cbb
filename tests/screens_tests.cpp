// The screens around the game: title, key redefinition, instructions, high scores and the end of a game.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "headless_run.h"
#include "lowlevel/pictures.h"
#include "platform/random.h"
#include "shell/records.h"
#include "shell/rooms.h"
#include "test_machine.h"

namespace rebote {
namespace {

using testing::HeadlessRun;
using testing::run_headless;
using testing::scan_key;
using testing::ScratchFolder;
using testing::text_rows;

// ---------------------------------------------------------------- the table

struct Entry {
  int16_t score;
  const char* name;
};

// RECORD_SCORE and RECORD_NAME are read from index 1, while expected starts at 0, hence the i - 1.
// Just as many entries are compared as expected holds, so a test that means to check the whole
// table has to list all six, blank ones included.
void expect_table(const RecordTable& table, const std::vector<Entry>& expected) {
  for (size_t i = 1; i <= expected.size(); ++i) {
    EXPECT_EQ(table.RECORD_SCORE[i], expected[i - 1].score) << "entry " << i;
    EXPECT_EQ(table.RECORD_NAME[i], expected[i - 1].name) << "entry " << i;
  }
}

TEST(RecordTable, NewEntriesPushTheLowerOnesDownAndTheSeventhDropsOut) {
  RecordTable table;
  for (const Entry& game : {Entry{500, "A"}, Entry{700, "B"}, Entry{500, "C"}, Entry{100, "D"}}) {
    table.insert(game.score, game.name);
  }
  // A later equal score stands below the earlier one.
  expect_table(table, {{700, "B"}, {500, "A"}, {500, "C"}, {100, "D"}, {0, ""}, {0, ""}});
  // Moving down keeps equal scores in the order they came.
  table.insert(900, "E");
  // The 900 goes in on top and each older entry moves down one place, so one of the two blank
  // entries falls off the end.
  expect_table(table, {{900, "E"}, {700, "B"}, {500, "A"}, {500, "C"}, {100, "D"}, {0, ""}});
  // F with 300 lands under the two 500s and takes the last free place. G with 200 then pushes D's
  // 100 out as the seventh, and H with 50 is below the last score and changes nothing.
  for (const Entry& game : {Entry{300, "F"}, Entry{200, "G"}, Entry{50, "H"}}) table.insert(game.score, game.name);
  expect_table(table, {{900, "E"}, {700, "B"}, {500, "A"}, {500, "C"}, {300, "F"}, {200, "G"}});
}

TEST(RecordTable, OnlyAScoreAboveTheLastEntryIsARecord) {
  RecordTable table;
  EXPECT_FALSE(table.is_record(0)) << "a fresh table holds six scores of 0";
  EXPECT_TRUE(table.is_record(1));
  table.insert(0, "ZERO");
  EXPECT_EQ(table.RECORD_NAME[1], "") << "a score of 0 enters nowhere";
  table.insert(1200, "ANA");
  EXPECT_EQ(table.RECORD_SCORE[1], 1200);
  EXPECT_EQ(table.RECORD_NAME[1], "ANA");
  for (int i = 2; i <= RECORD_ENTRIES; ++i) EXPECT_EQ(table.RECORD_SCORE[static_cast<size_t>(i)], 0);
  // The first five inserts fill places 2 to 6 below the 1200. The sixth finds a last score of 100,
  // which it does not exceed, and so cannot enter. From here a score of 100 is refused and 101 is
  // the lowest record.
  for (int i = 0; i < RECORD_ENTRIES; ++i) table.insert(100, "X");
  EXPECT_FALSE(table.is_record(100));
  EXPECT_TRUE(table.is_record(101));
}

// ------------------------------------------------- the screens, run directly

// Delivers scheduled keys and stops a screen that waits far longer than planned.
class BoundedHost : public testing::TestHost {
 public:
  // The limit is checked before the base class handles the tick, and tick == last_tick is still
  // served. Throwing is the way out of a screen that blocks in its own wait: the test then fails
  // with the tick number instead of hanging.
  void clock_tick(Machine& machine, uint64_t tick) override {
    if (tick > last_tick) throw std::runtime_error("the screen is still waiting at tick " + std::to_string(tick));
    TestHost::clock_tick(machine, tick);
  }
  // The release follows one tick after the press, so two taps of the same key need starts at least
  // two ticks apart to stay separate. Events scheduled for one tick are appended in the order of
  // the calls.
  void tap(uint64_t tick, uint8_t scan, uint8_t character = 0) {
    keys[tick].push_back(scan_key(scan, true, character));
    keys[tick + 1].push_back(scan_key(scan, false, character));
  }
  // Used with up() for a key that must stay held over a stretch of ticks or overlap with another
  // key, which tap() cannot express.
  void down(uint64_t tick, uint8_t scan) { keys[tick].push_back(scan_key(scan, true)); }
  void up(uint64_t tick, uint8_t scan) { keys[tick].push_back(scan_key(scan, false)); }
  // Types text as character keys, two ticks apart, then Enter.
  void type_line(uint64_t tick, const std::string& text) {
    // Every letter goes out under the same scan code and differs in its character alone, so this
    // suits screens that read characters and not those that look at scan codes. A text of n
    // letters puts Enter at tick + 2n.
    for (const char c : text) {
      tap(tick, SCAN_LETTER, static_cast<uint8_t>(c));
      tick += 2;
    }
    tap(tick, SCAN_ENTER, '\r');
  }

  static constexpr uint8_t SCAN_LETTER = 30;
  static constexpr uint8_t SCAN_ENTER = 28;
  // This is an absolute machine tick, not a duration. Tests that want a tighter limit set it from
  // the current tick, as in t + 200.
  uint64_t last_tick = 2000;
};

constexpr uint8_t SCAN_ESC = 1;
constexpr uint8_t SCAN_A = 30;
constexpr uint8_t SCAN_B = 48;
constexpr uint8_t SCAN_SPACE = 57;
constexpr uint8_t SCAN_F1 = 59;
constexpr uint8_t SCAN_LEFT = 75;
constexpr uint8_t SCAN_RIGHT = 77;
constexpr int COLUMNS = 40;

// The rooms of the program, driven one screen at a time after the start-up with the data files of the build.
struct ScreensFixture : ::testing::Test {
  // The order of these members matters: machine is built on host, rooms on machine, and the
  // references below bind to parts of rooms. Members are constructed in declaration order, so
  // moving one up would hand out something not built yet.
  BoundedHost host;
  Machine machine{host, DATA_LIST(), Files({REBOTE_BUILD_DIR})};
  Rooms rooms{machine, nullptr};
  ControlKeys& keys = rooms.keys;
  GameState& state = rooms.state;
  RecordScreen& records = rooms.records;

  // GoogleTest makes a new fixture for each test, so tables, keys and the random sequence start
  // afresh every time. The clock has already run when a test body begins, which is why tests take
  // machine.tick() first and schedule keys relative to it.
  void SetUp() override {
    machine.start();
    rooms.menu.START_UP();
  }

  // Text mode cells.
  char character(int row, int column) const {
    // Rows and columns count from 1, and each cell takes two bytes, the character and then its
    // attribute. Row 7, column 8 gives 2 * (6 * 40 + 7) = 494 for the character and 495 for the
    // attribute.
    return static_cast<char>(machine.memory.video[static_cast<size_t>(2 * ((row - 1) * COLUMNS + column - 1))]);
  }
  int attribute(int row, int column) const {
    return machine.memory.video[static_cast<size_t>(2 * ((row - 1) * COLUMNS + column - 1) + 1)];
  }
  // The low four bits hold the ink. The background is in bits 4 to 6 and bit 7 is blinking, so
  // 0x4F is ink 15 on background 4.
  int foreground(int row, int column) const { return attribute(row, column) & 0x0F; }
  std::string text(int row, int column, size_t length) const {
    std::string result;
    // There is no check at the right edge: a length that passes column 40 goes on reading from the
    // start of the next row.
    for (size_t i = 0; i < length; ++i) result += character(row, column + static_cast<int>(i));
    return result;
  }
  // Graphics mode: the colours used in a range of text cells of one row.
  std::set<int> cell_colours(int row, int first_column, int last_column) const {
    // The result is the exact set of colours found, so comparing it with {0, 1} demands both
    // background and ink in the range, and comparing it with {0} demands that it is blank. Row 12,
    // columns 14 to 27 covers y 88 to 95 and x 104 to 215.
    std::set<int> colours;
    for (int y = 8 * (row - 1); y < 8 * row; ++y) {
      for (int x = 8 * (first_column - 1); x < 8 * last_column; ++x) colours.insert(machine.display.pixel(x, y));
    }
    return colours;
  }
  // Whether the screen holds the picture as stored at (row, byte column).
  bool shows_picture(int row, int column, int rows, int words, uint16_t picture) const {
    // Here row is a scan line and column a byte of four pixels, unlike the text helpers. The
    // picture lies in work memory with its rows one after another, 2 * words bytes each. The first
    // differing byte ends the comparison.
    for (int r = 0; r < rows; ++r) {
      for (int b = 0; b < 2 * words; ++b) {
        const uint16_t screen = static_cast<uint16_t>(Display::scan_line_offset(row + r) + column + b);
        if (machine.memory.video_byte(screen) != machine.memory.work[picture + 2 * words * r + b]) return false;
      }
    }
    return true;
  }
};

TEST_F(ScreensFixture, TitleEndsWithItsThreePicturesInPlaceAfterAboutFourSeconds) {
  const uint64_t start = machine.now_clocks();
  rooms.playfield.DRAW_TITLE();
  // The clock runs at 1193182 counts a second, so the difference divided by that gives seconds of
  // machine time, independent of how fast the test itself runs.
  const double seconds = static_cast<double>(machine.now_clocks() - start) / 1193182.0;
  EXPECT_NEAR(seconds, 4.0, 0.1);
  EXPECT_TRUE(shows_picture(16, 21, 24, 19, PIC_BANNER_1B));
  EXPECT_TRUE(shows_picture(48, 27, 24, 13, PIC_BANNER_2B));
  EXPECT_TRUE(shows_picture(104, 54, 72, 9, PIC_TITLE_BLOCK));
  // Nothing else is left on the screen: no trail of the rising and sliding copies.
  long lit = 0;
  for (int y = 0; y < SCREEN_HEIGHT_PIXELS; ++y) {
    for (int x = 0; x < GRAPHICS_WIDTH_PIXELS; ++x) {
      // These boxes are the three pictures above converted to pixels, at four to a byte and eight
      // to a word. The first starts at 21 * 4 = 84 and is 19 * 8 = 152 wide, so it ends before
      // 236. Moving a picture means changing both places.
      const bool banner_1 = y >= 16 && y < 40 && x >= 84 && x < 236;
      const bool banner_2 = y >= 48 && y < 72 && x >= 108 && x < 212;
      const bool block = y >= 104 && y < 176 && x >= 216 && x < 288;
      if (!banner_1 && !banner_2 && !block) lit += machine.display.pixel(x, y) != 0;
    }
  }
  EXPECT_EQ(lit, 0);
  EXPECT_EQ(machine.display.mode(), 1);
  EXPECT_EQ(machine.display.cursor_row(), 1);
  EXPECT_EQ(machine.display.cursor_column(), 1);
}

TEST_F(ScreensFixture, RedefinitionRefusesEscDuplicatesAndTwoKeysAtOnce) {
  // All keys are scheduled before the call, because REDEFINIR_TECLADO returns only when the four
  // choices are made. The gaps between the ticks leave the screen time to see each release before
  // the next press.
  const uint64_t t = machine.tick();
  host.down(t + 1, 3);  // the key 2 that chose the screen is still held
  host.up(t + 4, 3);
  host.down(t + 20, SCAN_LEFT);  // IZQUIERDA, kept held past its choice
  host.up(t + 40, SCAN_LEFT);
  host.tap(t + 50, SCAN_LEFT);  // refused for DERECHA: it belongs to IZQUIERDA
  host.tap(t + 60, SCAN_RIGHT);
  host.down(t + 70, SCAN_SPACE);  // with A also held nothing is taken...
  host.down(t + 70, SCAN_A);
  host.up(t + 80, SCAN_A);  // ...until A goes up and space is held alone
  host.up(t + 82, SCAN_SPACE);
  host.tap(t + 90, SCAN_ESC);  // reserved
  host.tap(t + 120, SCAN_F1);
  // A copy, taken before the screen runs, since the screen writes its choices into the same array.
  const std::array<int16_t, 5> before = keys.CONTROL_KEYS;
  host.last_tick = t + 200;
  EXPECT_EQ(rooms.redefinition.REDEFINIR_TECLADO(), Screen::MAIN_MENU);
  EXPECT_EQ(keys.CONTROL_KEYS, before) << "choosing the defaults again gives the defaults";
  // A stored key is its scan code minus 256. For the left cursor key 75 - 256 = -181, which as an
  // unsigned word is 0xFF4B: the scan code in the low byte under 0xFF.
  EXPECT_EQ(static_cast<uint16_t>(keys.CONTROL_KEYS[1]), 0xFF4B);
  EXPECT_GE(machine.tick(), t + 120 + 36) << "two seconds pass after the last key";

  EXPECT_EQ(text(7, 8, 25), "    REDEFINIR TECLADO    ");
  // The title covers 25 cells from column 8, so it ends at column 32. The two cells checked are
  // opposite corners of the coloured box, on the rows above and below the text.
  EXPECT_EQ(attribute(6, 8), 0x1F);
  EXPECT_EQ(attribute(8, 32), 0x1F);
  const char* actions[] = {"IZQUIERDA", "DERECHA", "SALTO", "PAUSA"};
  // This local array hides the fixture's keys from here on, so checks of CONTROL_KEYS have to
  // stand above it.
  const char* keys[] = {"Cur.Izq.", "Cur.Der.", "Espacio", "F1"};
  for (int i = 1; i <= 4; ++i) {
    // The four actions stand on rows 11, 13, 15 and 17.
    const int row = 9 + 2 * i;
    const std::string name = keys[i - 1];
    EXPECT_EQ(text(row, 8, std::string(actions[i - 1]).size()), actions[i - 1]);
    EXPECT_EQ(foreground(row, 8), 13);
    // Key names are aligned to the right and end at column 32. "Cur.Izq." has 8 letters and starts
    // at 25, "F1" starts at 31, and column 33 stays blank for both.
    const int first = 33 - static_cast<int>(name.size());
    EXPECT_EQ(text(row, first, name.size()), name) << row;
    EXPECT_EQ(foreground(row, first), 14);
    EXPECT_EQ(character(row, 33), ' ');
  }
  EXPECT_EQ(text(24, 1, 40), std::string(40, ' ')) << "the reserved-key message was erased";
}

TEST_F(ScreensFixture, RedefinedKeysAreWhatTheNextGameReads) {
  const uint64_t t = machine.tick();
  const uint8_t chosen[] = {SCAN_A, SCAN_B, 84, SCAN_ESC + 1};  // 84 has no name
  // The taps fall at t + 10, 20, 30 and 40, one for each action in the order asked.
  for (int i = 0; i < 4; ++i) host.tap(t + 10 + 10 * static_cast<uint64_t>(i), chosen[i]);
  host.last_tick = t + 200;
  rooms.redefinition.REDEFINIR_TECLADO();
  // CONTROL_KEYS is used from index 1, hence i + 1. The code without a name is stored like the
  // others: 84 becomes -172.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(keys.CONTROL_KEYS[static_cast<size_t>(i + 1)], -256 + chosen[i]);
  EXPECT_EQ(character(15, 32), '?') << "a key without a name leaves the question mark";
  EXPECT_EQ(attribute(15, 32), 0x80 | 12) << "blinking light red";
  // SCAN_ESC + 1 is scan code 2, the key 1, whose one-letter name takes just column 32.
  EXPECT_EQ(text(17, 32, 1), "1");
}

TEST_F(ScreensFixture, InstructionsAreCentredAndLaterParagraphsTakeRandomBrightColours) {
  host.tap(machine.tick() + 5, SCAN_A);
  EXPECT_EQ(rooms.instructions.INSTRUCCIONES(), Screen::MAIN_MENU);
  // A fresh generator repeats the sequence the program will draw, which makes the random colours
  // predictable. An extra draw during start-up or earlier in this screen would shift the sequence
  // and fail the colour checks.
  Random random;  // the program has drawn no random number before
  int colours[5] = {14, 0, 0, 0, 0};
  // One draw for each paragraph after the first, in order from the top. The formula turns a value
  // from 0 up to but not including 1 into a colour from 10 to 15; 0.5 gives 13. The first
  // paragraph keeps its fixed 14.
  for (int i = 1; i <= 4; ++i) colours[i] = 10 + static_cast<int>(std::floor(6 * random.RANDOM()));
  struct Line {
    int row;
    int column;
    int paragraph;
    const char* start;
  };
  // The columns follow from centring in 40 cells with the odd space on the right. The first line
  // has 33 letters, so (40 - 33) / 2 rounds down to 3 blanks and it starts at column 4.
  const Line lines[] = {{3, 4, 0, "DEBES AYUDAR"}, {4, 2, 0, "A SUPERAR"},    {5, 6, 0, "PARA ESCALAR"},
                        {6, 1, 0, "POR ESTAR"},    {9, 2, 1, "DEBES SALTAR"}, {10, 4, 1, "MOVILES"},
                        {11, 2, 1, "SUPERIOR"},    {12, 16, 1, "PANTALLA."},  {14, 2, 2, "SI AL SALTAR"},
                        {15, 1, 2, "PERDERAS"},    {18, 1, 3, "CONTROL"},     {20, 2, 3, "CUR.IZQ."},
                        {21, 12, 3, "ESPACIO"},    {23, 6, 4, "PULSA UNA"}};
  for (const Line& line : lines) {
    const std::string start = line.start;
    EXPECT_EQ(text(line.row, line.column, start.size()), start) << line.row;
    // The blank on the left proves that the line starts exactly here. At column 1 there is no such
    // cell, and the helper would read the end of the previous row.
    if (line.column > 1) {
      EXPECT_EQ(character(line.row, line.column - 1), ' ') << line.row;
    }
    EXPECT_EQ(foreground(line.row, line.column), colours[line.paragraph]) << line.row;
  }
  EXPECT_EQ(text(1, 12, 15), " INSTRUCCIONES ");
  EXPECT_EQ(attribute(1, 12), 0x0F);
  // The background has three bits, so 12 keeps its low part, 4.
  EXPECT_EQ(attribute(1, 1), 0x4F) << "the bar's background 12 shows as red";
  EXPECT_EQ(attribute(1, 40), 0x4F);
  EXPECT_EQ(text(24, 1, 40), std::string(40, ' '));
}

TEST_F(ScreensFixture, RecordsScreenNamesEmptyEntriesForGood) {
  RecordTable table;
  table.insert(1200, "ANA");
  table.insert(35, "");
  // The checks below read records.table(), not the local table, because the screen fills in the
  // names in its own.
  records.start_with(table, nullptr);
  host.tap(machine.tick() + 5, SCAN_A);
  EXPECT_EQ(records.TABLA_DE_RECORDS(), Screen::MAIN_MENU);
  EXPECT_EQ(text(6, 12, 18), " TABLA DE RECORDS ");
  EXPECT_EQ(attribute(5, 12), 0x71) << "blue on white shown as light grey";
  // Each line takes 19 cells from column 11: the place, the name from column 16, and the score
  // aligned to end at column 29. Entry i stands on row 9 + 2 * i.
  EXPECT_EQ(text(11, 11, 19), " 1 - ANA       1200");
  EXPECT_EQ(text(13, 11, 19), " 2 - KELVORA     35");
  EXPECT_EQ(foreground(11, 11), 10);
  EXPECT_EQ(foreground(11, 16), 14);
  EXPECT_EQ(foreground(11, 29), 11);
  // The name is written into the table, not just shown: for the entry that was scored without a
  // name and also for the unused places with a score of 0.
  EXPECT_EQ(records.table().RECORD_NAME[2], "KELVORA");
  EXPECT_EQ(records.table().RECORD_NAME[6], "KELVORA");
  EXPECT_EQ(text(21, 11, 19), " 6 - KELVORA      0");
}

TEST_F(ScreensFixture, ANewRecordAsksForTheNameAndEntersItsFirstField) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  // Leading spaces are dropped, a comma ends the name, and at most eight letters are kept. An
  // empty answer is stored empty; it is the records screen that replaces it later.
  const Case cases[] = {{"  ANA,PEPE", "ANA"}, {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGH"}, {"", ""}};
  // The table keeps its entries from one case to the next, so the score grows by 100 each time to
  // make every case a new first place.
  int16_t score = 1000;
  for (const Case& c : cases) {
    machine.display.SCREEN_MODE(1);
    state.PUNTOS = score;
    const uint64_t t = machine.tick();
    host.type_line(t + 5, c.typed);
    // The longest name has 20 letters from t + 5, which puts Enter at t + 45. This tap must come
    // after that, or it would be taken as part of the name.
    host.tap(t + 60, SCAN_A);  // for the wait after the name
    host.last_tick = t + 100;
    EXPECT_EQ(rooms.game_end.GAME_END(), Screen::MAIN_MENU);
    EXPECT_EQ(records.table().RECORD_SCORE[1], score) << c.typed;
    EXPECT_EQ(records.table().RECORD_NAME[1], c.stored) << c.typed;
    EXPECT_EQ(cell_colours(12, 14, 27), (std::set<int>{0, 1})) << "the score in colour 1";
    EXPECT_EQ(cell_colours(14, 11, 30), (std::set<int>{0, 1})) << "the new-record line";
    EXPECT_EQ(cell_colours(16, 1, 40), std::set<int>{0}) << "the name row is erased";
    EXPECT_EQ(cell_colours(17, 1, 40), std::set<int>{0}) << "and the part of a long name on the next row";
    score = static_cast<int16_t>(score + 100);
  }
}

TEST_F(ScreensFixture, AScoreEqualToTheLastEntryAsksForNoName) {
  machine.display.SCREEN_MODE(1);
  state.PUNTOS = 0;
  // No name is scheduled. If the screen asked for one it would wait for an Enter that never comes,
  // and last_tick would stop it.
  host.tap(machine.tick() + 5, SCAN_A);
  host.last_tick = machine.tick() + 40;
  EXPECT_EQ(rooms.game_end.GAME_END(), Screen::MAIN_MENU);
  EXPECT_EQ(cell_colours(14, 1, 40), std::set<int>{0});
  EXPECT_EQ(cell_colours(16, 1, 40), std::set<int>{0});
  EXPECT_EQ(records.table().RECORD_NAME[1], "");
}

TEST_F(ScreensFixture, CongratulationsShowTheTrophyAndAddTheBonusAfterwards) {
  machine.display.SCREEN_MODE(1);
  state.PUNTOS = 1000;
  host.tap(machine.tick() + 5, SCAN_A);
  // The returned screen is the end of the game, so the score with its bonus of 2500 is the one
  // that GAME_END compares with the table.
  EXPECT_EQ(rooms.game_end.ENHORABUENA(), Screen::GAME_END);
  EXPECT_EQ(state.PUNTOS, 3500);
  // Byte column 34 is x = 136, and six words make the trophy 48 pixels wide.
  EXPECT_TRUE(shows_picture(88, 34, 56, 6, PIC_VICTORY));
  EXPECT_EQ(cell_colours(8, 14, 27), (std::set<int>{0, 3}));
  EXPECT_EQ(cell_colours(10, 5, 35), (std::set<int>{0, 3}));
  EXPECT_EQ(cell_colours(20, 11, 29), (std::set<int>{0, 1}));
  EXPECT_EQ(cell_colours(20, 1, 10), std::set<int>{0});
}

// ------------------------------------------------------- the whole program

constexpr const char* TITLE_OVER = "the title animation lasts about 73 ticks";

TEST(HeadlessScreens, EveryMenuOptionReachesItsScreenAndComesBack) {
  ScratchFolder folder;
  // Instructions, records, key redefinition (four keys), then quit; each
  // choice waits for the title that every return to the menu plays again.
  const std::string script =
      "100 tap 3\n120 tap x\n"
      "220 tap 4\n240 tap x\n"
      "340 tap 2\n360 tap a\n370 tap b\n380 tap c\n390 tap d\n"
      "540 tap 5\n";
  // The ticks in the script leave room for the title, about 73 ticks. A return at 120 has the menu
  // ready near 193, before the choice at 220. The redefinition also waits two seconds after its
  // last key at 390, so the menu is back near 500 and the last choice comes at 540.
  const HeadlessRun run = run_headless(folder, "--ticks 700 --trace t.json", script);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> screens;
  std::istringstream trace(testing::read_text_file(folder.file("t.json")));
  std::string line;
  while (std::getline(trace, line)) {
    // The searched text is 10 characters long, so the name starts at at + 10 and runs to the next
    // quote. Trace lines without a screen are skipped.
    const size_t at = line.find("\"screen\":\"");
    if (at != std::string::npos) screens.push_back(line.substr(at + 10, line.find('"', at + 10) - at - 10));
  }
  const std::vector<std::string> expected = {"START_UP",          "MAIN_MENU",        "INSTRUCCIONES",
                                             "MAIN_MENU",         "TABLA_DE_RECORDS", "MAIN_MENU",
                                             "REDEFINIR_TECLADO", "MAIN_MENU",        "TERMINAR"};
  EXPECT_EQ(screens, expected) << TITLE_OVER;
}

TEST(HeadlessScreens, RecordsTableOfAFreshRun) {
  ScratchFolder folder;
  // The option is chosen at tick 100, the text is captured at 125 when the table is up, and the
  // run ends at 130 with the screen still waiting.
  const HeadlessRun run = run_headless(folder, "--ticks 130 --text 125", "100 tap 4\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = text_rows(run.out);
  ASSERT_EQ(rows.size(), 25u);
  // rows counts from 0, so rows[5] is screen row 6. The rows come without trailing blanks, and the
  // space after the title is therefore absent here.
  EXPECT_EQ(rows[5], "            TABLA DE RECORDS");
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(rows[static_cast<size_t>(8 + 2 * i)], "           " + std::to_string(i) + " - KELVORA      0");
  }
}

TEST(HeadlessScreens, RedefinitionShowsTheReservedKeyMessageAndTheKeyNames) {
  ScratchFolder folder;
  const std::string script = "100 tap 2\n130 tap esc\n160 tap left\n170 tap right\n180 tap space\n190 tap f1\n";
  // The three captures are numbered 0 to 2 below. Tick 120 is before any key, 140 follows the
  // refused Esc, and 195 follows the last choice but comes before the two-second wait ends and the
  // menu returns.
  const HeadlessRun run = run_headless(folder, "--ticks 200 --text 120 --text 140 --text 195", script);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto asking = text_rows(run.out, 0);
  ASSERT_EQ(asking.size(), 25u);
  EXPECT_EQ(asking[6], "           REDEFINIR TECLADO");
  EXPECT_EQ(asking[10], "       IZQUIERDA               ?");
  const auto refused = text_rows(run.out, 1);
  ASSERT_EQ(refused.size(), 25u);
  EXPECT_EQ(refused[23], "   \u00a1\u00a1\u00a1TECLA RESERVADA !!!. (ESC=FIN)");
  const auto done = text_rows(run.out, 2);
  ASSERT_EQ(done.size(), 25u);
  EXPECT_EQ(done[10], "       IZQUIERDA        Cur.Izq.");
  EXPECT_EQ(done[12], "       DERECHA          Cur.Der.");
  EXPECT_EQ(done[14], "       SALTO             Espacio");
  EXPECT_EQ(done[16], "       PAUSA                  F1");
  EXPECT_EQ(done[23], "");
}

TEST(HeadlessScreens, InstructionsTextRows) {
  ScratchFolder folder;
  const HeadlessRun run = run_headless(folder, "--ticks 130 --text 125", "100 tap 3\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = text_rows(run.out);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "            INSTRUCCIONES");
  EXPECT_EQ(rows[2], "   DEBES AYUDAR A UNA PELOTA DE GOMA");
  // This line is exactly 40 letters long, so centring leaves it no margin.
  EXPECT_EQ(rows[5], "POR ESTAR REPLETAS DE OBJETOS CORTANTES.");
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(rows[11], "               PANTALLA.");
  EXPECT_EQ(rows[19], " CUR.IZQ.-IZQUIERDA  CUR.DER.-DERECHA");
  EXPECT_EQ(rows[22], "     PULSA UNA TECLA PARA CONTINUAR");
  EXPECT_EQ(rows[23], "");
}

// The record is in the file once its name is entered: a run that ends while the
// end screen still waits for its last key loses nothing.
TEST(HeadlessScreens, ARecordIsKeptAsSoonAsItsNameIsEntered) {
  const std::string won =
      "130 tap 1\n150 down ctrl\n150 down kpminus\n290 up ctrl\n290 up kpminus\n"
      "300 tap space\n320 type ANA\n330 tap enter\n";
  // The first run stops two ticks after Enter and the second 70 ticks after. The script presses
  // nothing later, so both are still at the end screen. Each gets its own folder, so neither sees
  // the other's records.
  for (const char* end : {"332", "400"}) {
    ScratchFolder folder;
    const HeadlessRun run =
        run_headless(folder, std::string("--ticks ") + end + " --records rec.txt --trace trace.json", won);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string trace = testing::read_text_file(folder.file("trace.json"));
    // The last screen in the trace is taken with everything after it, so the comparison also fails
    // if anything follows that entry.
    EXPECT_EQ(trace.substr(trace.rfind("\"screen\"")), "\"screen\":\"GAME_END\"}\n") << "still at the end screen";
    // The header line has 17 characters and the first entry 9, newlines included, which makes 26.
    // The remaining entries are left out of the comparison.
    EXPECT_EQ(testing::read_text_file(folder.file("rec.txt")).substr(0, 26), "rebote-records 1\n5500 ANA\n") << end;
  }
}

}  // namespace
}  // namespace rebote
