// Fuzz target: arbitrary bytes as a block file, loaded at any offset, then drawn from as the graphics file.
//
// Input: bytes 0-1 the load offset (little-endian), byte 2 the flags below,
// bytes 3-4 pick the places of the drawing calls; the rest is the file.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "data/data_list.h"
#include "lowlevel/block_routines.h"
#include "lowlevel/pictures.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"

namespace rebote {
namespace {

constexpr size_t PREFIX_BYTES = 5;
constexpr uint8_t FLAG_SIGNED_OFFSET = 0x01;        // the offset word is read as -32768..32767
constexpr uint8_t FLAG_OFFSET_OUT_OF_RANGE = 0x02;  // pushed just past the accepted range
constexpr uint8_t FLAG_EVERY_STEP = 0x04;           // every step of the title animation and the bottom strip, not one
constexpr long SEGMENT_BYTES = WORK_SEGMENT_BYTES;
constexpr long LOWEST_OFFSET = -32768;
constexpr uint8_t UNTOUCHED = 0xA5;  // what the work segment holds before the load
constexpr std::string_view GRAPHICS_FILE = "PINCHA.BIN";
constexpr int SCREEN_ROWS = 200;
constexpr int SCREEN_BYTE_COLUMNS = 80;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_load_block: %s\n", what.c_str());
  std::abort();
}

class Quiet : public Host {
 public:
  void clock_tick(Machine&, uint64_t) override {}
  void waited(Machine&) override {}
  void speaker(uint64_t, uint16_t) override {}
  void entry_taken(uint64_t, const ToneEntry&) override {}
};

// A folder of this process for the file under test, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() / ("rebote-fuzz-load-block." + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Case {
  long offset = 0;
  bool offset_in_range = true;
  bool every_step = false;
  uint8_t pick_row = 0;
  uint8_t pick_column = 0;
  std::span<const uint8_t> file;
};

Case read_case(std::span<const uint8_t> data) {
  Case c;
  const auto word = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const uint8_t flags = data[2];
  const bool is_signed = flags & FLAG_SIGNED_OFFSET;
  c.offset = is_signed ? static_cast<int16_t>(word) : word;
  if (flags & FLAG_OFFSET_OUT_OF_RANGE) {
    c.offset = is_signed ? LOWEST_OFFSET - 1 - word : SEGMENT_BYTES + word;
    c.offset_in_range = false;
  }
  c.every_step = flags & FLAG_EVERY_STEP;
  c.pick_row = data[3];
  c.pick_column = data[4];
  c.file = data.subspan(PREFIX_BYTES);
  return c;
}

void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) fault("cannot write the scratch file");
}

// The bytes a load must copy: the header's length, cut to what the file holds
// and to the room left in the segment.
size_t expected_length(std::span<const uint8_t> file, uint16_t at) {
  if (file.size() < BLOCK_HEADER_BYTES) return 0;
  const size_t length = file[5] | (file[6] << 8);
  return std::min({length, file.size() - BLOCK_HEADER_BYTES, static_cast<size_t>(SEGMENT_BYTES - at)});
}

void check_loaded(const Memory& memory, std::span<const uint8_t> file, uint16_t at) {
  const size_t length = expected_length(file, at);
  const auto untouched = [](uint8_t byte) { return byte == UNTOUCHED; };
  const auto block = memory.work.begin() + at;
  if (!std::all_of(memory.work.begin(), block, untouched)) fault("a byte below the block changed");
  if (!std::equal(block, block + static_cast<std::ptrdiff_t>(length), file.begin() + BLOCK_HEADER_BYTES)) {
    fault("the block in the work segment differs from the file");
  }
  if (!std::all_of(block + static_cast<std::ptrdiff_t>(length), memory.work.end(), untouched)) {
    fault("a byte past the block changed");
  }
}

void check_error(const RuntimeError& error, const Case& c) {
  const auto number = error.number();
  if (!c.offset_in_range) {
    if (number != ErrorNumber::IllegalArgument) fault("an offset out of range must be error 5");
    return;
  }
  if (c.file.empty() || c.file[0] != BLOCK_FILE_MARKER) {
    if (number != ErrorNumber::BadFileFormat) fault("a file without the marker must be error 54");
    return;
  }
  fault("a readable block file failed to load: error " + std::to_string(static_cast<int>(number)));
}

// Loads the case's file; true when the block is in and checked.
bool load(Machine& machine, const Case& c) {
  try {
    machine.LOAD_BLOCK(GRAPHICS_FILE, c.offset);
  } catch (const RuntimeError& error) {
    check_error(error, c);
    return false;
  }
  if (!c.offset_in_range) fault("an offset out of range was accepted");
  if (c.file.empty() || c.file[0] != BLOCK_FILE_MARKER) fault("a file without the marker was loaded");
  check_loaded(machine.memory, c.file, static_cast<uint16_t>(c.offset < 0 ? c.offset + SEGMENT_BYTES : c.offset));
  return true;
}

// The drawing calls of the game (routine, row, column, rows, words, picture),
// each at the place the picks choose among the places the game uses.
class Drawing {
 public:
  Drawing(Memory& memory, const Case& c) : memory_(memory), c_(c) {}

  void run() {
    title();
    phase();
    moving_pictures();
    xor_twice(88, 34, 56, 6, PIC_VICTORY);  // the congratulations picture
  }

 private:
  // One of count evenly spaced steps, or all of them.
  void steps(int first, int step, int count, uint8_t pick, const std::function<void(int16_t)>& draw) {
    if (c_.every_step) {
      for (int i = 0; i < count; ++i) draw(static_cast<int16_t>(first + step * i));
    } else {
      draw(static_cast<int16_t>(first + step * (pick % count)));
    }
  }

  // Banners rising and flashing, then the square picture rising and sliding.
  void title() {
    steps(176, -2, 81, c_.pick_row, [this](int16_t row) { WINPOKE(memory_, row, 21, 24, 19, PIC_BANNER_1A); });
    steps(176, -2, 65, c_.pick_column, [this](int16_t row) { WINPOKE(memory_, row, 27, 24, 13, PIC_BANNER_2A); });
    xor_twice(16, 21, 24, 19, PIC_BANNER_1B);
    WINPOKE(memory_, 16, 21, 24, 19, PIC_BANNER_1B);
    xor_twice(48, 27, 24, 13, PIC_BANNER_2B);
    WINPOKE(memory_, 48, 27, 24, 13, PIC_BANNER_2B);
    steps(128, -2, 13, c_.pick_row, [this](int16_t row) { WINPOKE(memory_, row, 31, 72, 9, PIC_TITLE_BLOCK); });
    steps(31, 1, 24, c_.pick_column, [this](int16_t column) { WINPOKE(memory_, 104, column, 72, 9, PIC_TITLE_BLOCK); });
  }

  // A floor tile and the bottom strip of the phase screen.
  void phase() {
    WINPOKE(memory_, row_for(8), column_for(4), 8, 4, PIC_FLOOR);
    steps(0, 4, 20, c_.pick_column, [this](int16_t column) { WINPOKE(memory_, 176, column, 24, 2, PIC_BOTTOM_STRIP); });
  }

  // Holes, objects, the ball and its burst: each drawn and erased by XOR.
  void moving_pictures() {
    xor_twice(row_for(8), column_for(4), 8, 4, PIC_FLOOR);
    const auto object = static_cast<int16_t>(PIC_OBJECT_1 + PIC_LOSS_FRAME_BYTES * (c_.pick_row % 7));
    xor_twice(row_for(16), column_for(2), 16, 2, object);
    constexpr std::array<int16_t, 3> balls = {PIC_BALL, PIC_BALL_LANDING, PIC_BALL_KNOCKED_OUT};
    xor_twice(row_for(16), column_for(2), 16, 2, balls[c_.pick_column % balls.size()]);
    const auto burst = static_cast<int16_t>(PIC_LOSS + PIC_LOSS_FRAME_BYTES * (c_.pick_column % 5));
    xor_twice(row_for(16), column_for(2), 16, 2, burst);
  }

  // A place inside the screen for a rectangle of `rows` scan lines or `words` words.
  int16_t row_for(int rows) const { return static_cast<int16_t>(c_.pick_row % (SCREEN_ROWS - rows + 1)); }
  int16_t column_for(int words) const {
    return static_cast<int16_t>(c_.pick_column % (SCREEN_BYTE_COLUMNS - 2 * words + 1));
  }

  // A second identical XOR puts the screen back as it was, whatever the row table says.
  void xor_twice(int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture) {
    const auto before = memory_.video;
    WINXOR(memory_, row, column, rows, words, picture);
    WINXOR(memory_, row, column, rows, words, picture);
    if (memory_.video != before) fault("a second XOR did not restore the screen");
  }

  Memory& memory_;
  const Case& c_;
};

void run_case(const ScratchFolder& folder, std::span<const uint8_t> data) {
  const Case c = read_case(data);
  write_file(folder.path() / GRAPHICS_FILE, c.file);
  Quiet host;
  Machine machine(host, DATA_LIST(), Files({folder.path()}));
  machine.memory.work.fill(UNTOUCHED);
  if (!load(machine, c)) return;
  machine.display.SCREEN_MODE(1);
  Drawing(machine.memory, c).run();
}

}  // namespace
}  // namespace rebote

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const rebote::ScratchFolder folder;
  if (size < rebote::PREFIX_BYTES) return 0;
  rebote::run_case(folder, std::span<const uint8_t>(data, size));
  return 0;
}
