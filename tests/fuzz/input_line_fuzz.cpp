// Fuzz target: the line editor fed an arbitrary stream of typed keys, on every screen mode.
//
// Input: byte 0 the screen (bits 0-1: 80-column text, 40-column text, 320
// graphics, 640 graphics) and the keys typed per clock tick (bits 2-6, plus
// one); bytes 1-2 the cursor's row and column; byte 3 the prompt's length,
// then the prompt; then pairs of bytes, a key's character code and scan code.
// An Enter on the tick after the last key ends the last line.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_list.h"
#include "platform/machine.h"

namespace rebote {
namespace {

constexpr size_t SETUP_BYTES = 4;
constexpr uint8_t SCREEN_BITS = 0x03;
constexpr int KEYS_PER_TICK_SHIFT = 2;
constexpr uint8_t KEYS_PER_TICK_BITS = 0x1F;
constexpr uint8_t MAX_PROMPT_BYTES = 64;
constexpr uint8_t CHAR_BACKSPACE = 8;
constexpr uint8_t CHAR_ENTER = 13;
constexpr uint8_t CHAR_ESC = 27;
constexpr uint8_t SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_CURSOR_LEFT = 0x4B;
// Ctrl, left Shift, right Shift, Alt, Caps Lock, Num Lock, Scroll Lock; 0 is no key at all.
constexpr std::array<uint8_t, 8> MODIFIER_SCANS = {0x00, 0x1D, 0x2A, 0x36, 0x38, 0x3A, 0x45, 0x46};
constexpr uint8_t FIRST_TYPED_CHAR = 32;
constexpr uint8_t LAST_TYPED_CHAR = 126;
// Once the closing Enter is handed over the editor has at most this many ticks to take it.
constexpr uint64_t FINISH_TICKS = 4;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_input_line: %s\n", what.c_str());
  std::abort();
}

struct TypedPair {
  uint8_t character = 0;
  uint8_t scan = 0;
};

struct Case {
  uint8_t screen = 0;
  int row = 1;
  uint8_t column_pick = 0;
  std::string prompt;
  // The keys typed at clock ticks 1, 2, ...; the last tick holds the closing Enter alone.
  std::vector<std::vector<TypedPair>> ticks;
};

Case read_case(std::span<const uint8_t> data) {
  Case c;
  c.screen = data[0] & SCREEN_BITS;
  const size_t keys_per_tick = 1 + ((data[0] >> KEYS_PER_TICK_SHIFT) & KEYS_PER_TICK_BITS);
  c.row = 1 + data[1] % TEXT_ROWS;
  c.column_pick = data[2];
  const size_t prompt_bytes = std::min<size_t>(data[3] % MAX_PROMPT_BYTES, data.size() - SETUP_BYTES);
  c.prompt.assign(reinterpret_cast<const char*>(data.data() + SETUP_BYTES), prompt_bytes);
  for (size_t at = SETUP_BYTES + prompt_bytes; at + 1 < data.size(); at += 2) {
    if (c.ticks.empty() || c.ticks.back().size() == keys_per_tick) c.ticks.emplace_back();
    c.ticks.back().push_back({data[at], data[at + 1]});
  }
  c.ticks.push_back({{CHAR_ENTER, SCAN_ENTER}});
  return c;
}

// Hands each tick's keys over and checks at every wait that the cursor is on the screen.
class KeyFeeder : public Host {
 public:
  explicit KeyFeeder(const Case& c) : c_(c) {}

  void clock_tick(Machine& machine, uint64_t tick) override {
    if (tick == 0) return;
    if (tick <= c_.ticks.size()) {
      for (const TypedPair& pair : c_.ticks[static_cast<size_t>(tick - 1)]) press(machine, pair);
    } else if (tick > c_.ticks.size() + FINISH_TICKS) {
      fault("the editor kept waiting after the last Enter");
    }
  }
  void waited(Machine& machine) override {
    const Display& display = machine.display;
    if (display.cursor_row() < 1 || display.cursor_row() > TEXT_ROWS) fault("cursor row off the screen");
    if (display.cursor_column() < 1 || display.cursor_column() > display.width()) fault("cursor column off the screen");
  }
  void speaker(uint64_t, uint16_t) override {}
  void entry_taken(uint64_t, const ToneEntry&) override {}

  bool all_fed(uint64_t tick) const { return tick >= c_.ticks.size(); }

 private:
  static void press(Machine& machine, const TypedPair& pair) {
    KeyEvent key;
    key.scan = pair.scan;
    key.character = pair.character;
    key.down = true;
    machine.key_event(key);
    key.down = false;
    machine.key_event(key);
  }

  const Case& c_;
};

// What the editor should make of the keys, worked out apart from it.
class LineModel {
 public:
  // The keys that reach the type-ahead buffer: those that type something, at
  // most a buffer's worth of each tick (the editor empties it between ticks).
  static std::deque<TypedPair> buffered(const Case& c) {
    std::deque<TypedPair> kept;
    for (const std::vector<TypedPair>& tick : c.ticks) {
      int in_buffer = 0;
      for (const TypedPair& key : tick) {
        if (types_nothing(key) || in_buffer == TYPE_AHEAD_CAPACITY) continue;
        kept.push_back(key);
        ++in_buffer;
      }
    }
    return kept;
  }

  // Edits one line from the front of `keys` up to its Enter; nullopt if no Enter is left.
  static std::optional<std::string> next_field(std::deque<TypedPair>& keys) {
    std::string line;
    while (!keys.empty()) {
      const TypedPair key = keys.front();
      keys.pop_front();
      if (key.character == CHAR_ENTER) return first_field(line);
      if (key.character == CHAR_BACKSPACE || (key.character == 0 && key.scan == SCAN_CURSOR_LEFT)) {
        if (!line.empty()) line.pop_back();
      } else if (key.character == CHAR_ESC) {
        line.clear();
      } else if (key.character >= FIRST_TYPED_CHAR && key.character <= LAST_TYPED_CHAR &&
                 line.size() < MAX_INPUT_LINE) {
        line += static_cast<char>(key.character);
      }
    }
    return std::nullopt;
  }

 private:
  // A key without a character that is no key of its own either: Ctrl, the
  // Shifts, Alt and the three lock keys only change what other keys type.
  static bool types_nothing(const TypedPair& key) {
    if (key.character != 0) return false;
    return std::find(MODIFIER_SCANS.begin(), MODIFIER_SCANS.end(), key.scan) != MODIFIER_SCANS.end();
  }

  static std::string first_field(const std::string& line) {
    size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::string field;
    if (at < line.size() && line[at] == '"') {
      for (++at; at < line.size() && line[at] != '"'; ++at) field += line[at];
      return field;
    }
    for (; at < line.size() && line[at] != ','; ++at) field += line[at];
    return field;
  }
};

void set_screen(Display& display, uint8_t screen) {
  if (screen >= 2) display.SCREEN_MODE(1);
  display.TEXT_WIDTH(screen == 0 || screen == 3 ? 80 : 40);
}

void run_case(const Case& c) {
  KeyFeeder host(c);
  Machine machine(host, DATA_LIST());
  set_screen(machine.display, c.screen);
  machine.display.SET_CURSOR(c.row, 1 + c.column_pick % machine.display.width());
  std::deque<TypedPair> expected_keys = LineModel::buffered(c);
  while (!host.all_fed(machine.tick()) || machine.keyboard().typed_waiting()) {
    const std::string field = machine.INPUT_LINE(c.prompt);
    if (field.size() > MAX_INPUT_LINE) fault("a field longer than 255 characters");
    if (machine.display.cursor_column() != 1) fault("no line end after Enter");
    const std::optional<std::string> expected = LineModel::next_field(expected_keys);
    if (!expected) fault("the editor returned a line after the last Enter");
    if (field != *expected) fault("field \"" + field + "\" where \"" + *expected + "\" was typed");
  }
  if (LineModel::next_field(expected_keys)) fault("a typed line was never returned");
}

}  // namespace
}  // namespace rebote

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < rebote::SETUP_BYTES) return 0;
  rebote::run_case(rebote::read_case(std::span<const uint8_t>(data, size)));
  return 0;
}
