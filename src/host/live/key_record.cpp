// A live session's keys written down as an input script of the headless host, so that it replays the same.
#include "host/live/key_record.h"

#include <string_view>

#include "media/script.h"
#include "platform/font.h"
#include "platform/utf8.h"

namespace rebote {

namespace {

// The key names of a script besides its words (script_key_names()).
constexpr std::string_view LETTERS_AND_DIGITS = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr uint8_t FIRST_PLAIN_ASCII = 32;
constexpr uint8_t LAST_PLAIN_ASCII = 126;

}  // namespace

std::string typable_text(uint8_t code) {
  std::string text;
  if (code >= FIRST_PLAIN_ASCII && code <= LAST_PLAIN_ASCII) {
    text.push_back(static_cast<char>(code));
  } else if (code > LAST_PLAIN_ASCII) {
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
  for (const std::string_view name : script_key_names()) learn(name);
  for (size_t i = 0; i < LETTERS_AND_DIGITS.size(); ++i) learn(LETTERS_AND_DIGITS.substr(i, 1));
  out_ << "# Keys pressed in a window session of rebote: replay with rebote --headless --script FILE\n";
}

void KeyRecorder::record(uint64_t tick, const KeyInput& input, uint8_t scan, bool typing) {
  if (input.kind == KeyInputKind::ReleaseAll) {
    release_all(tick);
  } else if (input.event.down) {
    down(tick, input.event, scan, typing);
  } else {
    up(tick, input.event);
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
// keeps its character too (and its scan code when it types none). The line names the key when the name gives the
// machine all it takes from the key; otherwise it types the character, or names the scan code when there is none.
void KeyRecorder::down(uint64_t tick, const KeyEvent& event, uint8_t scan, bool typing) {
  if (event.usage == 0) {
    if (event.scan != 0 && event.scan < SCAN_CODES) held_scans_[event.scan] = true;
    line(tick, "down", scan_name(event.scan));
    return;
  }
  held_usages_[event.usage] = true;
  std::string& held_as = held_as_[event.usage];
  const std::string& name = names_[event.usage];
  held_as = name.empty() && scan != 0 ? scan_name(scan) : name;
  if (!name.empty() && (!typing || event.character == name_characters_[event.usage])) {
    line(tick, "down", name);
  } else if (const std::string text = typable_text(event.character); typing && !text.empty()) {
    line(tick, "type", text);
  } else if (scan != 0) {
    held_as = scan_name(scan);  // let go of as it went down
    line(tick, "down", held_as);
  } else {
    out_ << "# " << tick << ": key position " << int{event.usage} << " has no scan code; it typed code "
         << int{event.character} << "\n";
  }
}

// A key goes up by the name it went down with.
void KeyRecorder::up(uint64_t tick, const KeyEvent& event) {
  if (event.usage == 0) {
    if (event.scan != 0 && event.scan < SCAN_CODES) held_scans_[event.scan] = false;
    line(tick, "up", scan_name(event.scan));
    return;
  }
  const std::string& name = held_usages_[event.usage] ? held_as_[event.usage] : names_[event.usage];
  held_usages_[event.usage] = false;
  if (!name.empty()) line(tick, "up", name);
}

// The machine lets go of every key held, positions first, then scan codes: written as their releases in that order.
void KeyRecorder::release_all(uint64_t tick) {
  for (int usage = 1; usage < KEY_POSITIONS; ++usage) {
    if (!held_usages_[static_cast<size_t>(usage)]) continue;
    KeyEvent event;
    event.usage = static_cast<uint8_t>(usage);
    up(tick, event);
  }
  for (int scan = 1; scan < SCAN_CODES; ++scan) {
    if (!held_scans_[static_cast<size_t>(scan)]) continue;
    KeyEvent event;
    event.scan = static_cast<uint8_t>(scan);
    up(tick, event);
  }
}

}  // namespace rebote
