// A window session's keys written down as an input script of the headless host, so that it replays the same;
// the keys handed over to the machine at their clock ticks.
#include "host/window/key_record.h"

#include <string_view>

#include "media/script.h"
#include "platform/font.h"
#include "platform/machine.h"

namespace rebote {

namespace {

// Every key name a script knows.
constexpr std::array<std::string_view, 25> WORD_NAMES = {
    "esc",     "enter",  "space", "backspace", "tab", "ctrl", "lshift", "rshift", "alt", "left", "right", "up", "down",
    "kpminus", "kpplus", "f1",    "f2",        "f3",  "f4",   "f5",     "f6",     "f7",  "f8",   "f9",    "f10"};
constexpr std::string_view LETTERS_AND_DIGITS = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr uint8_t FIRST_PLAIN_ASCII = 32;
constexpr uint8_t LAST_PLAIN_ASCII = 126;
constexpr int FIRST_HIGH_CODE = 128;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string typable_text(uint8_t code) {
  std::string text;
  if (code >= FIRST_PLAIN_ASCII && code <= LAST_PLAIN_ASCII) {
    text.push_back(static_cast<char>(code));
  } else if (code >= FIRST_HIGH_CODE) {
    append_utf8(text, CP437_UNICODE[code]);
  }
  return text;
}

KeyRecorder::KeyRecorder(std::ostream& out) : out_(out) {
  const auto learn = [this](std::string_view name) {
    const auto key = script_key(name);
    if (!key || key->usage == 0 || !names_[key->usage].empty()) return;
    names_[key->usage] = std::string(name);
    name_characters_[key->usage] = key->character;
  };
  for (const std::string_view name : WORD_NAMES) learn(name);
  for (size_t i = 0; i < LETTERS_AND_DIGITS.size(); ++i) learn(LETTERS_AND_DIGITS.substr(i, 1));
  out_ << "# Keys pressed in a window session of rebote: replay with rebote --headless --script FILE\n";
}

void KeyRecorder::record(uint64_t tick, const KeyInput& input, uint8_t scan, bool typing) {
  if (input.kind == KeyInputKind::ReleaseAll) {
    release_all(tick);
  } else if (input.event.down) {
    down(tick, input.event, scan, typing);
  } else {
    up(tick, input.event, scan);
  }
  // Out at once: a run that ends without unwinding (the X server gone, its window destroyed by another
  // client) keeps every key recorded so far.
  out_.flush();
}

std::string KeyRecorder::scan_name(uint8_t scan) { return "sc" + std::to_string(scan); }

void KeyRecorder::line(uint64_t tick, std::string_view verb, std::string_view what) {
  out_ << tick << ' ' << verb << ' ' << what << '\n';
}

// What a press does depends on where it goes: the key handler sees only its scan code, the type-ahead buffer
// keeps its character too (and its scan code when it types none).
void KeyRecorder::down(uint64_t tick, const KeyEvent& event, uint8_t scan, bool typing) {
  if (event.usage == 0) {
    if (event.scan != 0 && event.scan < SCAN_CODES) held_scans_[event.scan] = true;
    line(tick, "down", scan_name(event.scan));
    return;
  }
  held_usages_[event.usage] = true;
  held_scan_of_[event.usage] = scan;
  const std::string& name = names_[event.usage];
  if (!name.empty() && (!typing || event.character == name_characters_[event.usage])) {
    line(tick, "down", name);
  } else if (const std::string text = typable_text(event.character); typing && !text.empty()) {
    line(tick, "type", text);
  } else if (scan != 0) {
    line(tick, "down", scan_name(scan));
  } else {
    out_ << "# " << tick << ": key position " << int{event.usage} << " has no scan code; it typed code "
         << int{event.character} << "\n";
  }
}

void KeyRecorder::up(uint64_t tick, const KeyEvent& event, uint8_t scan) {
  if (event.usage == 0) {
    if (event.scan != 0 && event.scan < SCAN_CODES) held_scans_[event.scan] = false;
    line(tick, "up", scan_name(event.scan));
    return;
  }
  held_usages_[event.usage] = false;
  const std::string& name = names_[event.usage];
  if (!name.empty()) {
    line(tick, "up", name);
  } else if (scan != 0) {
    line(tick, "up", scan_name(scan));
  }
}

// The machine lets go of every key held, positions first, then scan codes: written as their releases in that order.
void KeyRecorder::release_all(uint64_t tick) {
  for (int usage = 1; usage < KEY_POSITIONS; ++usage) {
    if (!held_usages_[static_cast<size_t>(usage)]) continue;
    KeyEvent event;
    event.usage = static_cast<uint8_t>(usage);
    up(tick, event, held_scan_of_[static_cast<size_t>(usage)]);
  }
  for (int scan = 1; scan < SCAN_CODES; ++scan) {
    if (!held_scans_[static_cast<size_t>(scan)]) continue;
    KeyEvent event;
    event.scan = static_cast<uint8_t>(scan);
    up(tick, event, event.scan);
  }
}

void hand_over_keys(Machine& machine, uint64_t tick, ScriptReplay& script, KeyQueue& queue, KeyRecorder* recorder) {
  const auto hand_over = [&](const KeyInput& input) {
    if (recorder != nullptr) {
      recorder->record(tick, input, machine.scan_code_of(input.event), machine.keyboard().connected() == nullptr);
    }
    if (input.kind == KeyInputKind::ReleaseAll) {
      machine.release_all_keys();
    } else {
      machine.key_event(input.event);
    }
  };
  script.play_until(tick, [&](const KeyEvent& key) { hand_over(KeyInput{KeyInputKind::Key, key}); });
  if (queue.empty()) return;
  for (const KeyInput& input : queue.take_for_tick()) hand_over(input);
}

}  // namespace rebote
