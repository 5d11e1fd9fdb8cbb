// Tests of the built data files PINCHA.BIN and TECLAINT.BIN, of the packer that makes them and of the generated font.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lowlevel/pictures.h"
#include "platform/files.h"
#include "platform/font.h"

namespace rebote {
namespace {

namespace fs = std::filesystem;

// Checks the data files made by the build, the packer that makes such files, the search order for
// their folders, and the font and code page tables. A data file is a header of 7 bytes followed by
// its block, so the tests read block offset n at HEADER_BYTES + n. The Packer tests run the tool
// as a separate process on a scratch folder that starts with a full set of blank pictures; each
// test then replaces the one it is about. The remaining tests call functions or read tables in
// memory.
constexpr size_t HEADER_BYTES = 7;
constexpr uint8_t BLOCK_MARKER = 0xFD;
constexpr uint16_t SAVED_SEGMENT = 0x7000;

// A file that cannot be opened gives an empty vector, which the size checks or at() in the tests
// then catch.
std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Low byte first: the bytes 00 70 give 0x7000. at() throws when the word runs past the end.
uint16_t word_at(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// ---- The built files ----

struct BlockFileCase {
  const char* name;
  uint16_t offset;
  size_t length;
};

TEST(DataFiles, HeaderGivesMarkerSegmentOffsetAndLength) {
  // The keyboard block fills 0xFE00 to 0xFEFF.
  const std::array<BlockFileCase, 2> cases = {
      {{"PINCHA.BIN", 0x0000, GRAPHICS_BLOCK_BYTES}, {"TECLAINT.BIN", 0xFE00, 256}}};
  for (const BlockFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = read_file(fs::path(REBOTE_BUILD_DIR) / c.name);
    // Has to stop the test on failure, because file[0] below is read without a bounds check.
    ASSERT_EQ(file.size(), HEADER_BYTES + c.length);
    // The marker byte is followed by three words at 1, 3 and 5, which makes up the 7 bytes of the
    // header.
    EXPECT_EQ(file[0], BLOCK_MARKER);
    EXPECT_EQ(word_at(file, 1), SAVED_SEGMENT);
    EXPECT_EQ(word_at(file, 3), c.offset);
    EXPECT_EQ(word_at(file, 5), c.length);
  }
}

class GraphicsFile : public ::testing::Test {
 protected:
  // A byte of the block at its work-segment offset.
  uint8_t at(size_t offset) const { return file_.at(HEADER_BYTES + offset); }
  uint16_t word(size_t offset) const { return word_at(file_, HEADER_BYTES + offset); }

  // Read anew for each test, since every test gets its own fixture object.
  std::vector<uint8_t> file_ = read_file(fs::path(REBOTE_BUILD_DIR) / "PINCHA.BIN");
};

TEST_F(GraphicsFile, RowTableGivesTheScanLineOfEveryRow) {
  for (int row = 0; row < ROW_TABLE_ROWS; ++row) {
    // Even rows lie in the first bank and odd rows in the one at 0x2000, with 0x50 bytes to a
    // line: row 3 starts at 0x2000 + 0x50 = 0x2050.
    EXPECT_EQ(word(ROW_TABLE_OFFSET + 2 * static_cast<size_t>(row)), 0x2000 * (row % 2) + 0x50 * (row / 2))
        << "row " << row;
  }
  // The last row, 0x3EF0, read without ROW_TABLE_OFFSET: this also ties the table to the start of
  // the block.
  EXPECT_EQ(word(2 * 199), 0x2000 + 0x50 * 99);
}

TEST_F(GraphicsFile, GapAfterTheRowTableIsZero) {
  // The table's 200 words end at 400 = 0x190.
  for (size_t offset = 0x190; offset < 0x600; ++offset) ASSERT_EQ(at(offset), 0) << std::hex << offset;
}

struct KeyCase {
  // The USB HID usage number of the key, which is also its index in the table.
  int usage;
  uint8_t scan_code;
  const char* key;
};

TEST(KeyboardFile, MapsTheKeysTheGameUses) {
  const std::vector<uint8_t> file = read_file(fs::path(REBOTE_BUILD_DIR) / "TECLAINT.BIN");
  ASSERT_EQ(file.size(), HEADER_BYTES + 256);
  // Two usages may share a scan code: both Ctrl keys give 0x1D, and keypad 4 gives the same 0x4B
  // as cursor left. Usage 0 must give 0.
  const std::array<KeyCase, 18> cases = {{
      {0x29, 0x01, "Esc"},
      {0x1E, 0x02, "1"},
      {0x22, 0x06, "5"},
      {0x2C, 0x39, "space"},
      {0x3A, 0x3B, "F1"},
      {0xE0, 0x1D, "left Ctrl"},
      {0xE4, 0x1D, "right Ctrl"},
      {0x50, 0x4B, "cursor left"},
      {0x5C, 0x4B, "keypad 4"},
      {0x4F, 0x4D, "cursor right"},
      {0x5E, 0x4D, "keypad 6"},
      {0x56, 0x4A, "keypad minus"},
      {0x57, 0x4E, "keypad plus"},
      {0x52, 0x48, "cursor up"},
      {0x51, 0x50, "cursor down"},
      {0x64, 0x56, "ISO key"},
      {0x45, 0x58, "F12"},
      {0x00, 0x00, "no key"},
  }};
  for (const KeyCase& c : cases) {
    EXPECT_EQ(file[HEADER_BYTES + static_cast<size_t>(c.usage)], c.scan_code) << c.key;
  }
  // On a PC keyboard bit 7 of a scan code marks the release of a key, so a table entry has to stay
  // below 128.
  for (size_t usage = 0; usage < 256; ++usage) EXPECT_LE(file[HEADER_BYTES + usage], 127) << usage;
}

// ---- The packer, run on a scratch folder ----

class Packer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name and the process id keep tests that run in parallel out of each other's
    // folder.
    dir_ = fs::temp_directory_path() /
           ("rebote_pack_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "pictures");
    // A word holds 8 pixels of 2 bits, so a picture of 2 words has rows of 16 characters. The dots
    // stand for colour 0.
    for (const PictureLayout& picture : PICTURE_LAYOUT) {
      write_picture(picture.name, std::vector<std::string>(static_cast<size_t>(picture.rows),
                                                           std::string(8 * static_cast<size_t>(picture.words), '.')));
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a picture text: a comment line, then the rows.
  void write_picture(std::string_view name, const std::vector<std::string>& rows) const {
    // Opening truncates the file, so a second call with the same name replaces the blank picture
    // from SetUp.
    std::ofstream out(dir_ / "pictures" / (std::string(name) + ".txt"));
    // This line moves the rows down by one, which the line numbers expected in the messages take
    // into account.
    out << "# " << name << "\n";
    for (const std::string& row : rows) out << row << "\n";
  }

  // Runs the packer; returns its exit status, its error text in `errors`.
  int pack(const std::string& mode, const fs::path& input, std::string& errors) const {
    const fs::path error_file = dir_ / "errors.txt";
    // The paths are quoted because the temporary folder's name may contain spaces.
    const std::string command = std::string("\"") + REBOTE_PACK_TOOL + "\" " + mode + " \"" + output().string() +
                                "\" \"" + input.string() + "\" 2>\"" + error_file.string() + "\"";
    // On POSIX this is a wait status and not the plain exit code, so the tests only compare it
    // with 0.
    const int status = std::system(command.c_str());
    errors = read_text(error_file);
    return status;
  }

  fs::path output() const { return dir_ / "OUT.BIN"; }
  fs::path pictures() const { return dir_ / "pictures"; }

  fs::path dir_;
};

TEST_F(Packer, PixelsLandAtThePictureOffsetLeftmostInTheHighBits) {
  std::vector<std::string> ball(16, std::string(16, '.'));
  ball[0] = "0123321010000002";
  ball[15] = "3333333333333333";
  write_picture("PIC_BALL", ball);
  // The last picture ends where the block ends, so its final pixel shows that the pictures fill
  // the block exactly.
  const PictureLayout& last = PICTURE_LAYOUT.back();
  std::vector<std::string> banner(static_cast<size_t>(last.rows),
                                  std::string(static_cast<size_t>(last.words) * 8, '.'));
  // Colour 3 in the rightmost pixel sets the two low bits of the last byte, giving 0x03.
  banner.back().back() = '3';
  write_picture(last.name, banner);

  std::string errors;
  ASSERT_EQ(pack("graphics", pictures(), errors), 0) << errors;
  const std::vector<uint8_t> file = read_file(output());
  ASSERT_EQ(file.size(), HEADER_BYTES + GRAPHICS_BLOCK_BYTES);
  const auto at = [&file](size_t offset) { return file[HEADER_BYTES + offset]; };
  // The colours 0 1 2 3 are 00 01 10 11 in binary, which is 0x1B with the leftmost pixel on top.
  EXPECT_EQ(at(PIC_BALL + 0), 0x1B);  // 0 1 2 3
  EXPECT_EQ(at(PIC_BALL + 1), 0xE4);  // 3 2 1 0
  EXPECT_EQ(at(PIC_BALL + 2), 0x40);  // 1 0 0 0
  EXPECT_EQ(at(PIC_BALL + 3), 0x02);  // 0 0 0 2
  EXPECT_EQ(at(PIC_BALL + 4), 0x00);  // row 1
  // A ball row takes 4 bytes, so row 15 starts at 60 and its last byte is at 63.
  EXPECT_EQ(at(PIC_BALL + 15 * 4), 0xFF);
  EXPECT_EQ(at(PIC_BALL + 15 * 4 + 3), 0xFF);
  EXPECT_EQ(at(PIC_BALL_LANDING), 0x00);
  EXPECT_EQ(at(GRAPHICS_BLOCK_BYTES - 1), 0x03);  // last pixel of the last picture
  EXPECT_EQ(at(GRAPHICS_BLOCK_BYTES - 2), 0x00);
}

struct MalformedPicture {
  const char* fault;
  int bad_row;  // -1: as many rows as the picture has, then one more
  std::string row;
  std::string where;  // "file:line:" expected in the message
};

TEST_F(Packer, MalformedPictureIsReportedWithFileAndLine) {
  // Line 1 is the comment, so row r is on line r + 2.
  const std::vector<MalformedPicture> cases = {
      {"bad character", 2, "......x.........", "PIC_BALL.txt:4:"},
      {"short row", 0, "...............", "PIC_BALL.txt:2:"},
      {"long row", 5, "................3", "PIC_BALL.txt:7:"},
      {"extra row", -1, "................", "PIC_BALL.txt:18:"},
  };
  for (const MalformedPicture& c : cases) {
    SCOPED_TRACE(c.fault);
    // Removes what an earlier case may have left, so the check for the file at the end speaks of
    // this run alone.
    fs::remove(output());
    std::vector<std::string> rows(16, std::string(16, '.'));
    if (c.bad_row < 0) {
      rows.push_back(c.row);
    } else {
      rows[static_cast<size_t>(c.bad_row)] = c.row;
    }
    write_picture("PIC_BALL", rows);
    std::string errors;
    EXPECT_NE(pack("graphics", pictures(), errors), 0);
    EXPECT_NE(errors.find(c.where), std::string::npos) << errors;
    // A picture that is refused must leave no output file behind, not even a partial one.
    EXPECT_FALSE(fs::exists(output()));
  }
}

TEST_F(Packer, MissingRowsAreReported) {
  // With the comment the file has 8 lines, and the message points at the last of them because the
  // fault is a row that never comes.
  write_picture("PIC_FLOOR", std::vector<std::string>(7, std::string(32, '2')));
  std::string errors;
  EXPECT_NE(pack("graphics", pictures(), errors), 0);
  EXPECT_NE(errors.find("PIC_FLOOR.txt:8:"), std::string::npos) << errors;
  EXPECT_NE(errors.find("7 rows"), std::string::npos) << errors;
}

struct MalformedKeymap {
  const char* fault;
  std::string text;
  std::string where;
};

TEST_F(Packer, MalformedKeymapIsReportedWithFileAndLine) {
  const std::vector<MalformedKeymap> cases = {
      {"duplicate usage", "# keys\n0x50 0x4B\n80 0x4D\n", "keymap.txt:3:"},
      {"scan code above 127", "0x04 0x80\n", "keymap.txt:1:"},
      {"missing scan code", "\n0x04\n", "keymap.txt:2:"},
  };
  const fs::path keymap = dir_ / "keymap.txt";
  for (const MalformedKeymap& c : cases) {
    SCOPED_TRACE(c.fault);
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the packer starts.
    std::ofstream(keymap) << c.text;
    std::string errors;
    EXPECT_NE(pack("keymap", keymap, errors), 0);
    EXPECT_NE(errors.find(c.where), std::string::npos) << errors;
  }
}

// ---- Where the data files are looked for ----

struct FolderCase {
  const char* name;
  DataFolderChoices choices;
  std::vector<fs::path> folders;
};

TEST(DataFolders, ChosenThenEnvironmentThenBesideTheProgramThenInstalledThenCurrent) {
  // In the first case the program's folder /opt/rebote/games joined with ../share/games/rebote
  // gives /opt/rebote/share/games/rebote. In the second the same step from /usr/games arrives at
  // the installed folder, which is then listed once.
  const std::vector<FolderCase> cases = {
      {"all of them",
       {"/chosen", "/env", "/opt/rebote/games/rebote", "/usr/share/games/rebote", "../share/games/rebote"},
       {"/chosen", "/env", "/opt/rebote/games", "/opt/rebote/share/games/rebote", "/usr/share/games/rebote", "."}},
      {"installed where it was built for: each folder once",
       {std::nullopt, std::nullopt, "/usr/games/rebote", "/usr/share/games/rebote", "../share/games/rebote"},
       {"/usr/games", "/usr/share/games/rebote", "."}},
      {"a build tree, nothing chosen",
       {std::nullopt, std::nullopt, "/src/build/rebote", "/usr/local/share/games/rebote", "../share/games/rebote"},
       {"/src/build", "/src/share/games/rebote", "/usr/local/share/games/rebote", "."}},
      {"program unknown, folders written loosely",
       {"data/./", std::nullopt, "", "/usr//share/games/rebote/", ""},
       {"data", "/usr/share/games/rebote", "."}},
      {"the same folder written twice", {"/d", "/d/", "/d/x/../rebote", "/d/", ""}, {"/d", "."}},
      {"installed folder the current one", {std::nullopt, std::nullopt, "", ".", ""}, {"."}},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole lists, so the order and the absence of repeats count as much as the folders.
    EXPECT_EQ(data_folders(c.choices), c.folders);
  }
}

class DataFolderEnvironment : public ::testing::Test {
 protected:
  // The environment belongs to the process, so a variable left set would reach the tests that run
  // afterwards.
  void TearDown() override { unsetenv("REBOTE_DATA_DIR"); }
};

TEST_F(DataFolderEnvironment, TheVariableComesAfterTheChosenFolderAndEmptyMeansUnset) {
  setenv("REBOTE_DATA_DIR", "/from/env", 1);
  // Index 1, because the chosen folder holds index 0; without one the variable moves up to the
  // front.
  EXPECT_EQ(default_data_folders("/build/rebote", fs::path("/chosen")).at(1), "/from/env");
  EXPECT_EQ(default_data_folders("/build/rebote").at(0), "/from/env");
  setenv("REBOTE_DATA_DIR", "", 1);
  // The program's own folder comes first, as if the variable did not exist.
  EXPECT_EQ(default_data_folders("/build/rebote").at(0), "/build");
}

// ---- The font and the code page ----

bool is_empty(const Glyph& glyph) {
  for (const uint8_t row : glyph) {
    if (row != 0) return false;
  }
  return true;
}

TEST(Font, GlyphsOfTheCharactersTheGameShows) {
  // The glyph cp865-8x8 has at 9Bh (o with a stroke), which code page 437 replaces by the cent sign.
  constexpr Glyph CP865_O_STROKE = {0x00, 0x02, 0x7C, 0xCE, 0xD6, 0xE6, 0x7C, 0x80};
  EXPECT_TRUE(is_empty(CP437_GLYPHS[' ']));
  EXPECT_FALSE(is_empty(CP437_GLYPHS['A']));
  EXPECT_NE(CP437_GLYPHS['A'], CP437_GLYPHS['a']);
  EXPECT_FALSE(is_empty(CP437_GLYPHS[0xA5]));
  // Byte 0xA5 is Ñ: equality with N would mean that the tilde was lost. The inverted exclamation
  // mark at 0xAD is compared with "!" for the same reason.
  EXPECT_NE(CP437_GLYPHS[0xA5], CP437_GLYPHS['N']);
  EXPECT_FALSE(is_empty(CP437_GLYPHS[0xAD]));
  EXPECT_NE(CP437_GLYPHS[0xAD], CP437_GLYPHS['!']);
  EXPECT_NE(CP437_GLYPHS[0x9B], CP865_O_STROKE);
  // A blank glyph would also differ from the o with a stroke, so the check above is not enough by
  // itself.
  EXPECT_FALSE(is_empty(CP437_GLYPHS[0x9B]));
}

TEST(Font, EveryPrintableAsciiGlyphIsDistinct) {
  std::set<Glyph> seen;
  for (int byte = 0x20; byte <= 0x7E; ++byte) {
    // insert() reports false when an equal glyph is already in the set, and the message then names
    // the second byte of the pair.
    EXPECT_TRUE(seen.insert(CP437_GLYPHS[static_cast<size_t>(byte)]).second) << "byte " << byte;
  }
}

TEST(CodePage, UnicodeOfSampleBytes) {
  EXPECT_EQ(CP437_UNICODE[0xA5], U'\u00D1');  // Ñ
  EXPECT_EQ(CP437_UNICODE[0x80], U'\u00C7');  // Ç
  EXPECT_EQ(CP437_UNICODE[0xAD], U'\u00A1');  // ¡
  // Bytes 0x00 and 0x01 map to what the screen shows, a blank and a face, and not to control
  // characters.
  EXPECT_EQ(CP437_UNICODE[0x00], U' ');
  EXPECT_EQ(CP437_UNICODE[0x01], U'\u263A');  // ☺
  EXPECT_EQ(CP437_UNICODE[0x7F], U'\u2302');  // ⌂
  EXPECT_EQ(CP437_UNICODE[0xFF], U'\u00A0');
  // Stops before 0x7F, which is the house sign here and not the ASCII delete character.
  for (char32_t c = 0x20; c < 0x7F; ++c) EXPECT_EQ(CP437_UNICODE[c], c);
}

}  // namespace
}  // namespace rebote
