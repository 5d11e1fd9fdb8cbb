// Fuzz target: arbitrary text read as an input script of the headless host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "media/script.h"

namespace rebote {
namespace {

constexpr uint64_t MAX_SCRIPT_TICK = uint64_t{1} << 48;
constexpr uint8_t MAX_SCAN_CODE = 127;
constexpr size_t MAX_MESSAGE_BYTES = 200;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_script: %s\n", what.c_str());
  std::abort();
}

size_t line_count(std::string_view text) {
  size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// A key of a script names a position, a scan code or a character; only a
// `type` line may carry a character without a position.
void check_key(const KeyEvent& key) {
  if (key.usage == 0 && key.scan == 0 && key.character == 0) fault("an event of no key at all");
  if (key.scan > MAX_SCAN_CODE) fault("a scan code above 127");
  if (key.scan != 0 && (key.usage != 0 || key.character != 0)) fault("a scan code together with a key position");
}

// Events come out ordered by tick; a `type` line may reach two ticks per
// character beyond the last tick a line may name.
void check_events(const std::vector<ScriptEvent>& events, size_t input_bytes) {
  uint64_t last_tick = 0;
  for (const ScriptEvent& event : events) {
    if (event.tick < last_tick) fault("events out of tick order");
    if (event.tick > MAX_SCRIPT_TICK + 2 * input_bytes) fault("an event past the last tick");
    check_key(event.key);
    last_tick = event.tick;
  }
}

// A message quotes the script's bytes escaped and cut short, whatever the script holds.
void check_message(const std::string& message) {
  if (message.size() > MAX_MESSAGE_BYTES) fault("a message of " + std::to_string(message.size()) + " bytes");
  for (const char c : message) {
    if ((c >= 0 && c < ' ') || c == '\x7F') fault("a raw control byte in the message: " + message);
  }
}

void run_case(std::string_view text) {
  ScriptError error;
  const std::vector<ScriptEvent> events = parse_script(text, error);
  if (error.line != 0) {
    if (!events.empty()) fault("a script with an error still gave events");
    if (error.line < 0 || static_cast<size_t>(error.line) > line_count(text))
      fault("the error names no line of the script");
    if (error.message.empty()) fault("an error without a message");
    check_message(error.message);
    return;
  }
  check_events(events, text.size());
}

}  // namespace
}  // namespace rebote

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rebote::run_case(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
