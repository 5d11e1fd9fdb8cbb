// Build-time packer: turns the picture texts and the key map into the block files PINCHA.BIN and TECLAINT.BIN.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/pictures.h"

namespace rebote {
namespace {

// Block file header: marker, then the segment, offset and length words (little-endian).
constexpr uint8_t BLOCK_MARKER = 0xFD;
constexpr uint16_t SAVED_SEGMENT = 0x7000;
constexpr uint16_t GRAPHICS_BLOCK_OFFSET = 0x0000;
constexpr uint16_t KEYBOARD_BLOCK_OFFSET = 0xFE00;
constexpr size_t KEY_TABLE_BYTES = 256;
constexpr int MAX_SCAN_CODE = 127;

// Screen layout of the four-colour mode: odd scan lines in the second bank, 80 bytes a line.
constexpr uint16_t ODD_LINE_BANK_OFFSET = 0x2000;
constexpr uint16_t LINE_BYTES = 0x50;
constexpr size_t ROW_TABLE_BYTES = 2 * ROW_TABLE_ROWS;
constexpr uint16_t FIRST_PICTURE_OFFSET = 0x600;

constexpr int PIXELS_PER_WORD = 8;
constexpr int PIXELS_PER_BYTE = 4;
constexpr int BITS_PER_PIXEL = 2;
constexpr int LEFTMOST_PIXEL_SHIFT = 6;

constexpr char COMMENT_MARK = '#';
constexpr std::string_view PICTURE_SUFFIX = ".txt";

// A word is two bytes, so 3 words by 10 rows take 3 * 2 * 10 = 60 bytes.
constexpr size_t picture_bytes(const PictureLayout& picture) {
  return static_cast<size_t>(picture.words) * 2 * static_cast<size_t>(picture.rows);
}

// Pictures must lie in offset order after the row table and its gap, none over the next, all in the block.
constexpr bool pictures_fit() {
  // The first byte free after the pictures seen so far. The next picture may start right at it but
  // not before: 60 bytes at 0x600 make 0x63C the lowest offset allowed.
  size_t end = FIRST_PICTURE_OFFSET;
  for (const PictureLayout& picture : PICTURE_LAYOUT) {
    if (picture.offset < end) return false;
    end = picture.offset + picture_bytes(picture);
  }
  return end <= GRAPHICS_BLOCK_BYTES;
}
static_assert(ROW_TABLE_OFFSET + ROW_TABLE_BYTES <= FIRST_PICTURE_OFFSET, "row table runs into the pictures");
static_assert(pictures_fit(), "pictures overlap or leave the graphics block");

// A fault in an input file, already worded as "file:line: message".
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lines count from 1, so callers pass 0 for a fault of the file or folder as a whole. It never
// returns, which lets pixel_colour end on it without a value.
[[noreturn]] void fail(const std::filesystem::path& file, int line, const std::string& message) {
  throw InputError(file.string() + ":" + std::to_string(line) + ": " + message);
}

// The lines of a text file, without line ends (LF or CRLF).
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  // Binary mode hands over the bytes alike on every platform. The '\r' of a CRLF end is taken off
  // below, or it would count as one more pixel of a row.
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, 0, "cannot open the file");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Stores the low byte first, so 0x7000 becomes 00 70. Nothing grows here: at + 1 must already lie
// inside the vector.
void put_word(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Rows go to the two banks in turn, and each pair of rows moves one line on: row 5 gives 0x2000 +
// 2 * 0x50 = 0x20A0.
uint16_t scan_line_offset(int row) {
  return static_cast<uint16_t>(ODD_LINE_BANK_OFFSET * (row % 2) + LINE_BYTES * (row / 2));
}

int pixel_colour(const std::filesystem::path& file, int line, char pixel, size_t column) {
  if (pixel == '.') return 0;
  if (pixel >= '0' && pixel <= '3') return pixel - '0';
  fail(file, line, "bad pixel '" + std::string(1, pixel) + "' in column " + std::to_string(column + 1) +
                       " (use 0-3, or . for 0)");
}

// One row of pixels in the screen's byte layout: four pixels a byte, the leftmost in bits 7-6.
void encode_row(const std::filesystem::path& file, int line, std::string_view row, uint8_t* out) {
  // The pixels are ORed in, so the target bytes must be zero beforehand; the zero-filled block and
  // pictures that do not overlap see to that. The row 0123 is shifted by 6, 4, 2 and 0 and gives
  // the byte 0x1B.
  for (size_t column = 0; column < row.size(); ++column) {
    const int shift = LEFTMOST_PIXEL_SHIFT - BITS_PER_PIXEL * static_cast<int>(column % PIXELS_PER_BYTE);
    out[column / PIXELS_PER_BYTE] |= static_cast<uint8_t>(pixel_colour(file, line, row[column], column) << shift);
  }
}

// Reads one picture text and stores its bytes at the picture's offset in the block.
void pack_picture(const std::filesystem::path& file, const PictureLayout& picture, std::vector<uint8_t>& block) {
  const size_t row_pixels = static_cast<size_t>(picture.words) * PIXELS_PER_WORD;
  const size_t row_bytes = row_pixels / PIXELS_PER_BYTE;
  const std::vector<std::string> lines = read_lines(file);
  // Counts picture rows only, while index counts every line, so messages name the true line even
  // after comments.
  int rows = 0;
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string& text = lines[index];
    const int line = static_cast<int>(index) + 1;
    if (!text.empty() && text.front() == COMMENT_MARK) continue;
    // Must come before encode_row, which checks no bounds: one row too many would run into the
    // next picture or past the block. An empty line is not skipped but fails on its length.
    if (rows == picture.rows) fail(file, line, "more than the " + std::to_string(picture.rows) + " rows of the picture");
    if (text.size() != row_pixels) {
      fail(file, line, "row has " + std::to_string(text.size()) + " pixels, " + std::to_string(row_pixels) + " expected");
    }
    encode_row(file, line, text, &block[picture.offset + static_cast<size_t>(rows) * row_bytes]);
    ++rows;
  }
  if (rows != picture.rows) {
    fail(file, static_cast<int>(lines.size()),
         "picture has " + std::to_string(rows) + " rows, " + std::to_string(picture.rows) + " expected");
  }
}

// Every .txt file of the folder must be one of the pictures, so a misnamed file does not go unnoticed.
void check_no_stray_pictures(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != PICTURE_SUFFIX) continue;
    const std::string name = entry.path().stem().string();
    const bool known = std::any_of(PICTURE_LAYOUT.begin(), PICTURE_LAYOUT.end(),
                                   [&name](const PictureLayout& picture) { return picture.name == name; });
    if (!known) fail(entry.path(), 0, "no picture of this name");
  }
}

std::vector<uint8_t> build_graphics_block(const std::filesystem::path& dir) {
  if (!std::filesystem::is_directory(dir)) fail(dir, 0, "not a folder");
  check_no_stray_pictures(dir);
  std::vector<uint8_t> block(GRAPHICS_BLOCK_BYTES, 0);
  // Each row has a two-byte entry, so the offset of a row is found at twice its number from the
  // table's start.
  for (int row = 0; row < ROW_TABLE_ROWS; ++row) {
    put_word(block, ROW_TABLE_OFFSET + 2 * static_cast<size_t>(row), scan_line_offset(row));
  }
  // With the check for stray files above, folder and layout must agree both ways: a picture
  // without its file fails in read_lines.
  for (const PictureLayout& picture : PICTURE_LAYOUT) {
    pack_picture(dir / (std::string(picture.name) + std::string(PICTURE_SUFFIX)), picture, block);
  }
  return block;
}

// A key map number: hexadecimal with 0x, otherwise decimal.
int parse_number(const std::filesystem::path& file, int line, const std::string& text) {
  const bool is_hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = is_hex ? text.substr(2) : text;
  const char* allowed = is_hex ? "0123456789abcdefABCDEF" : "0123456789";
  // Four digits at most keep std::stoi from overflowing, with 0xFFFF as the highest result. As a
  // sign is refused too, the result is never negative, and callers can use it as an index after
  // checking the upper end.
  if (digits.empty() || digits.size() > 4 || digits.find_first_not_of(allowed) != std::string::npos) {
    fail(file, line, "bad number '" + text + "'");
  }
  return std::stoi(digits, nullptr, is_hex ? 16 : 10);
}

// Key map lines: "USAGE SCANCODE", '#' starts a comment; one line per mapped key.
std::vector<uint8_t> build_key_table(const std::filesystem::path& file) {
  // A 0 means that the key is not mapped, which is why scan code 0 is refused below.
  std::vector<uint8_t> table(KEY_TABLE_BYTES, 0);
  std::vector<int> mapped_on_line(KEY_TABLE_BYTES, 0);
  const std::vector<std::string> lines = read_lines(file);
  for (size_t index = 0; index < lines.size(); ++index) {
    const int line = static_cast<int>(index) + 1;
    // Without a '#', find gives npos and substr takes the whole line. "0x10 30 # note" leaves two
    // words, read as 16 and 30; a line with no word left is skipped.
    std::istringstream words(lines[index].substr(0, lines[index].find(COMMENT_MARK)));
    std::string usage_text;
    std::string scan_text;
    std::string extra;
    if (!(words >> usage_text)) continue;
    if (!(words >> scan_text) || (words >> extra)) fail(file, line, "expected: USAGE SCANCODE");
    const int usage = parse_number(file, line, usage_text);
    const int scan_code = parse_number(file, line, scan_text);
    if (usage >= static_cast<int>(KEY_TABLE_BYTES)) fail(file, line, "usage " + usage_text + " above 255");
    if (scan_code < 1 || scan_code > MAX_SCAN_CODE) fail(file, line, "scan code " + scan_text + " not in 1..127");
    const size_t slot = static_cast<size_t>(usage);
    if (mapped_on_line[slot] != 0) {
      fail(file, line, "usage " + usage_text + " already mapped on line " + std::to_string(mapped_on_line[slot]));
    }
    mapped_on_line[slot] = line;
    table[slot] = static_cast<uint8_t>(scan_code);
  }
  return table;
}

// The header is the marker byte and three words, and the length word leaves these 7 bytes out. A
// key table starts FD 00 70 00 FE 00 01 and makes a file of 7 + 256 = 263 bytes.
std::vector<uint8_t> block_file(uint16_t offset, const std::vector<uint8_t>& block) {
  constexpr size_t HEADER_BYTES = 7;
  std::vector<uint8_t> file(HEADER_BYTES, 0);
  file[0] = BLOCK_MARKER;
  put_word(file, 1, SAVED_SEGMENT);
  put_word(file, 3, offset);
  put_word(file, 5, static_cast<uint16_t>(block.size()));
  file.insert(file.end(), block.begin(), block.end());
  return file;
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The flush brings out write errors that the buffer would hide until the destructor. A failed
  // open leaves the stream in a failed state as well, so this one check covers opening and
  // writing.
  if (!out.flush()) fail(path, 0, "cannot write the file");
}

int usage_error() {
  std::cerr << "usage: rebote_pack graphics OUT.BIN PICTURES_DIR\n"
               "       rebote_pack keymap OUT.BIN KEYMAP_FILE\n";
  return 2;
}

int run(std::string_view mode, const std::filesystem::path& output, const std::filesystem::path& input) {
  if (mode == "graphics") {
    // The block is built in full before write_file opens the output, so a fault in the input
    // leaves an existing output file as it was.
    write_file(output, block_file(GRAPHICS_BLOCK_OFFSET, build_graphics_block(input)));
  } else if (mode == "keymap") {
    write_file(output, block_file(KEYBOARD_BLOCK_OFFSET, build_key_table(input)));
  } else {
    return usage_error();
  }
  return 0;
}

}  // namespace
}  // namespace rebote

int main(int argc, char** argv) {
  if (argc != 4) return rebote::usage_error();
  // Catches InputError as well as the errors std::filesystem throws itself. Both end with exit
  // code 1, while wrong usage gives 2.
  try {
    return rebote::run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
