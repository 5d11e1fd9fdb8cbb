// The machine's keyboard service, line editor, block loading and memory reads.
#include <string>

#include "platform/machine.h"
#include "platform/runtime_error.h"
#include "platform/scan_codes.h"

namespace rebote {

namespace {

// Gives the program its typed keys and edited lines, and guards the addresses used for block loads
// and memory reads. Key moves enter through key_event, which finds the scan code and passes both
// to the keyboard; typed keys come back out through READ_KEY and wait_typed. Both of these poll
// before they look, since the host delivers keys only as virtual time moves on.
constexpr uint8_t CHAR_BACKSPACE = 8;
constexpr uint8_t CHAR_ENTER = 13;
constexpr uint8_t CHAR_ESC = 27;
constexpr uint8_t FIRST_TYPED_CHAR = 32;
constexpr uint8_t LAST_TYPED_CHAR = 126;
constexpr long LOWEST_ADDRESS = -32768;
constexpr long HIGHEST_ADDRESS = 65535;

// The first field of a typed line: leading blanks and tabs skipped, then
// either a quoted text or the text up to the first comma.
std::string first_field(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  if (line[start] == '"') {
    const size_t end = line.find('"', start + 1);
    return line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  }
  // Without a comma, find gives npos and substr stops at the end of the line. From "  12, 7" the
  // result is "12"; blanks before the comma are kept.
  return line.substr(start, line.find(',', start) - start);
}

// Callers check the range first. Negative addresses name the upper half: -1 becomes 65535 and
// -32768 becomes 32768.
uint16_t segment_offset(long address) { return static_cast<uint16_t>(address < 0 ? address + 65536 : address); }

}  // namespace

uint8_t Machine::scan_code_of(const KeyEvent& event) const {
  if (event.scan != 0) return event.scan;
  // The map lies in the work segment, so whatever is loaded or written there changes the keys at
  // once.
  return memory.work[KEY_MAP_OFFSET + event.usage];
}

uint8_t Machine::key_event(const KeyEvent& event) {
  const uint8_t scan = scan_code_of(event);
  keyboard_.event(event, scan);
  return scan;
}

void Machine::release_all_keys() {
  // releases returns its own list, so key_event can clear the held keys while the loop runs.
  for (const KeyEvent& up : keyboard_.releases()) key_event(up);
}

std::string Machine::READ_KEY() {
  poll();
  const auto key = keyboard_.take_typed();
  if (!key) return {};
  if (key->character != 0) return std::string(1, static_cast<char>(key->character));
  // A key without a character gives two characters, a zero and then its scan code, which tells it
  // apart from a one-character result.
  return std::string{'\0', static_cast<char>(key->scan)};
}

TypedKey Machine::wait_typed() {
  for (;;) {
    poll();
    if (const auto key = keyboard_.take_typed()) return *key;
  }
}

void Machine::erase_last(std::string& line) {
  if (line.empty()) return;
  line.pop_back();
  display.cursor_back();
  // The blank overwrites the character but moves the cursor on, hence a step back on either side
  // of it.
  display.PRINT_TEXT(" ", false);
  display.cursor_back();
}

std::string Machine::INPUT_LINE(std::string_view prompt) {
  display.PRINT_TEXT(prompt, false);
  std::string line;
  struct Reading {  // over however the wait ends, a stop signal's exception too
    bool& flag;
    explicit Reading(bool& f) : flag(f) { flag = true; }
    ~Reading() { flag = false; }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
  } reading(reading_line_);
  for (;;) {
    display.invert_cursor_cell();
    const TypedKey key = wait_typed();
    // Matches the call before the wait, and must come before the key is handled, while the cursor
    // is still on the same cell.
    display.invert_cursor_cell();
    if (key.character == CHAR_ENTER) break;
    if (key.character == CHAR_BACKSPACE || (key.character == 0 && key.scan == SCAN_CURSOR_LEFT)) {
      erase_last(line);
    } else if (key.character == CHAR_ESC) {
      while (!line.empty()) erase_last(line);
    } else if (key.character >= FIRST_TYPED_CHAR && key.character <= LAST_TYPED_CHAR && line.size() < MAX_INPUT_LINE) {
      // A full line ignores further characters, but Enter and the erasing keys still work.
      line.push_back(static_cast<char>(key.character));
      display.PRINT_TEXT(line.substr(line.size() - 1), false);
    }
  }
  display.line_end();
  return first_field(line);
}

void Machine::LOAD_BLOCK(std::string_view name, long offset) {
  if (offset < LOWEST_ADDRESS || offset > HIGHEST_ADDRESS) {
    throw RuntimeError(ErrorNumber::IllegalArgument, ErrorPlace::LoadBlock);
  }
  files_.LOAD_BLOCK(name, segment_offset(offset), memory);
}

uint8_t Machine::PEEK(long address) const {
  if (address < LOWEST_ADDRESS || address > HIGHEST_ADDRESS) [[unlikely]] {
    raise_runtime_error(ErrorNumber::AddressOutOfRange, ErrorPlace::Peek);
  }
  return memory.work[segment_offset(address)];
}

}  // namespace rebote
