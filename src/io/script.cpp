// The input script of the headless host: key presses at clock ticks.
#include "io/script.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/font.h"

namespace rebote {

namespace {

// Turns script text into key events ordered by tick. parse_script hands each line that is neither
// blank nor a comment to parse_line, which reads the tick and the verb, then finds the key by name
// through script_key or, for `type`, character by character through typed_character. The events
// gather in one list that is sorted at the end. The first line that cannot be read stops the parse
// and discards everything gathered.
constexpr uint64_t MAX_SCRIPT_TICK = uint64_t{1} << 48;
constexpr int MAX_SCAN_CODE = 127;

// A character of 0 goes with keys that type none, such as ctrl or left.
struct NamedKey {
  std::string_view name;
  uint8_t usage;
  uint8_t character;
};

// Key positions are USB HID usages; characters are those of an unshifted US layout.
constexpr std::array<NamedKey, 24> NAMED_KEYS = {{
    {"esc", 0x29, 27},     {"enter", 0x28, 13},   {"space", 0x2C, ' '},  {"backspace", 0x2A, 8},
    {"tab", 0x2B, 9},      {"ctrl", 0xE0, 0},     {"lshift", 0xE1, 0},   {"rshift", 0xE5, 0},
    {"alt", 0xE2, 0},      {"left", 0x50, 0},     {"right", 0x4F, 0},    {"up", 0x52, 0},
    {"down", 0x51, 0},     {"kpminus", 0x56, '-'}, {"kpplus", 0x57, '+'}, {"f1", 0x3A, 0},
    {"f2", 0x3B, 0},       {"f3", 0x3C, 0},       {"f4", 0x3D, 0},       {"f5", 0x3E, 0},
    {"f6", 0x3F, 0},       {"f7", 0x40, 0},       {"f8", 0x41, 0},       {"f9", 0x42, 0},
}};
// F10 stands outside NAMED_KEYS, so script_key and script_key_names each add it on their own.
constexpr uint8_t USAGE_F10 = 0x43;
constexpr uint8_t USAGE_A = 0x04;
constexpr uint8_t USAGE_1 = 0x1E;
// The digit keys run 1 to 9 and then 0, so 0 comes after 9 (0x26) and needs its own case in
// digit_usage.
constexpr uint8_t USAGE_0 = 0x27;

// Punctuation of the US layout: the key's usage, its unshifted and shifted characters.
struct Punctuation {
  uint8_t usage;
  char plain;
  char shifted;
};
constexpr std::array<Punctuation, 11> PUNCTUATION = {{
    {0x2D, '-', '_'}, {0x2E, '=', '+'}, {0x2F, '[', '{'}, {0x30, ']', '}'}, {0x31, '\\', '|'}, {0x33, ';', ':'},
    {0x34, '\'', '"'}, {0x35, '`', '~'}, {0x36, ',', '<'}, {0x37, '.', '>'}, {0x38, '/', '?'},
}};
// A character's index is the digit on its key: '@' is at 2, so it is typed by the 2 key.
constexpr std::string_view SHIFTED_DIGITS = ")!@#$%^&*(";

// Leaves `down` at its default: parse_line uses the result as the release, and a copy with `down`
// set as the press.
KeyEvent key_of(uint8_t usage, uint8_t character) {
  KeyEvent key;
  key.usage = usage;
  key.character = character;
  return key;
}

std::optional<uint8_t> digit_usage(char c) {
  if (c == '0') return USAGE_0;
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(USAGE_1 + (c - '1'));
  return std::nullopt;
}

// The key that types ASCII character c on a US layout.
std::optional<KeyEvent> typed_ascii(char c) {
  if (c >= 'a' && c <= 'z') return key_of(static_cast<uint8_t>(USAGE_A + (c - 'a')), static_cast<uint8_t>(c));
  // A capital has the same key as its small letter and differs only in the character: 'C' gives
  // usage 0x06 with 'C'. No shift key event is made for it.
  if (c >= 'A' && c <= 'Z') return key_of(static_cast<uint8_t>(USAGE_A + (c - 'A')), static_cast<uint8_t>(c));
  if (const auto usage = digit_usage(c)) return key_of(*usage, static_cast<uint8_t>(c));
  if (const size_t at = SHIFTED_DIGITS.find(c); at != std::string_view::npos) {
    // `at` is 0 to 9 here, so digit_usage has a value to dereference.
    return key_of(*digit_usage(static_cast<char>('0' + at)), static_cast<uint8_t>(c));
  }
  if (c == ' ') return key_of(0x2C, ' ');
  for (const Punctuation& p : PUNCTUATION) {
    if (c == p.plain || c == p.shifted) return key_of(p.usage, static_cast<uint8_t>(c));
  }
  return std::nullopt;
}

// Decodes one UTF-8 character at text[at], moving `at` past it; nullopt if malformed.
std::optional<char32_t> next_utf8(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte's top bits tell how many bytes follow, 0 to 3; -1 marks a byte that cannot start
  // a character.
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  if (extra < 0 || at + static_cast<size_t>(extra) >= text.size()) return std::nullopt;
  // Keeps the lead byte's payload bits: five, four or three for one, two or three following bytes.
  // For C3 A9 that leaves 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[at + static_cast<size_t>(i)]);
    if ((next >> 6) != 2) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  at += static_cast<size_t>(extra) + 1;
  return c;
}

// The key that types one character of a `type` line: ASCII through the US
// layout; other characters of the PC character set carry their code alone.
std::optional<KeyEvent> typed_character(char32_t c) {
  // Control characters have no entry in typed_ascii, so a tab inside a `type` text is refused.
  if (c < 0x80) return typed_ascii(static_cast<char>(c));
  for (int code = 128; code < 256; ++code) {
    if (CP437_UNICODE[static_cast<size_t>(code)] == c) return key_of(0, static_cast<uint8_t>(code));
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  const size_t start = s.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  const size_t end = s.find_last_not_of(" \t\r");
  return s.substr(start, end - start + 1);
}

// Splits off the first blank-separated word of `rest`.
std::string_view take_word(std::string_view& rest) {
  // A search that finds nothing returns npos, which min turns into the end of `rest`; with no word
  // left the result is empty. Afterwards `rest` still begins with the blank behind the word, which
  // the `type` branch relies on.
  rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t")));
  const size_t end = std::min(rest.size(), rest.find_first_of(" \t"));
  const std::string_view word = rest.substr(0, end);
  rest = rest.substr(end);
  return word;
}

struct Parsed {
  uint64_t tick;
  int order;
  KeyEvent key;
};

bool parse_line(std::string_view line, int order, std::vector<Parsed>& out, std::string& message) {
  std::string_view rest = line;
  const std::string_view tick_word = take_word(rest);
  uint64_t tick = 0;
  const auto [end, ec] = std::from_chars(tick_word.data(), tick_word.data() + tick_word.size(), tick);
  // The upper limit leaves ample room in 64 bits for the ticks that `type` and `tap` add.
  if (ec != std::errc() || end != tick_word.data() + tick_word.size() || tick > MAX_SCRIPT_TICK) {
    message = "bad tick '" + std::string(tick_word) + "'";
    return false;
  }
  const std::string_view verb = take_word(rest);
  if (verb == "type") {
    std::string_view text = rest.empty() ? rest : rest.substr(1);  // one blank separates verb and text
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    size_t at = 0;
    for (uint64_t i = 0; at < text.size(); ++i) {
      const auto c = next_utf8(text, at);
      const auto key = c ? typed_character(*c) : std::nullopt;
      if (!key) {
        message = "cannot type character " + std::to_string(i + 1) + " of the text";
        return false;
      }
      KeyEvent down = *key;
      down.down = true;
      // Each character takes two ticks, so a key is up before the next goes down: "100 type ab"
      // presses a at 100, releases it at 101, presses b at 102 and releases it at 103.
      out.push_back({tick + 2 * i, order, down});
      out.push_back({tick + 2 * i + 1, order, *key});
    }
    return true;
  }
  const std::string_view name = take_word(rest);
  if (!trim(rest).empty()) {
    message = "unexpected '" + std::string(trim(rest)) + "' after the key";
    return false;
  }
  const auto key = script_key(name);
  if (!key) {
    message = "unknown key '" + std::string(name) + "'";
    return false;
  }
  KeyEvent down = *key;
  down.down = true;
  if (verb == "down") {
    out.push_back({tick, order, down});
  } else if (verb == "up") {
    out.push_back({tick, order, *key});
  } else if (verb == "tap") {
    out.push_back({tick, order, down});
    out.push_back({tick + 1, order, *key});
  } else {
    message = "unknown verb '" + std::string(verb) + "' (down, up, tap, type)";
    return false;
  }
  return true;
}

}  // namespace

std::optional<KeyEvent> script_key(std::string_view name) {
  for (const NamedKey& key : NAMED_KEYS) {
    if (key.name == name) return key_of(key.usage, key.character);
  }
  if (name == "f10") return key_of(USAGE_F10, 0);
  if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) {
    return typed_ascii(name[0]);
  }
  if (name.size() > 2 && name.substr(0, 2) == "sc") {
    int scan = 0;
    const auto [end, ec] = std::from_chars(name.data() + 2, name.data() + name.size(), scan);
    // The whole remainder must be a number from 1 to 127, so "sc0" and "sc5x" are unknown. A valid
    // name sets only the scan code: "sc57" gives scan 57.
    if (ec != std::errc() || end != name.data() + name.size() || scan < 1 || scan > MAX_SCAN_CODE) return std::nullopt;
    KeyEvent key;
    key.scan = static_cast<uint8_t>(scan);
    return key;
  }
  return std::nullopt;
}

std::vector<std::string_view> script_key_names() {
  std::vector<std::string_view> names;
  for (const NamedKey& key : NAMED_KEYS) names.push_back(key.name);
  names.push_back("f10");
  return names;
}

std::vector<ScriptEvent> parse_script(std::string_view text, ScriptError& error) {
  std::vector<Parsed> parsed;
  int line_number = 0;
  while (!text.empty()) {
    // The last line may lack a newline; both min calls then stop at the end of the text.
    const size_t end = std::min(text.size(), text.find('\n'));
    const std::string_view line = text.substr(0, end);
    text = text.substr(std::min(text.size(), end + 1));
    ++line_number;
    // The trimmed copy only decides whether to skip the line. parse_line gets the line itself,
    // because blanks at the end of a `type` text are typed too.
    const std::string_view content = trim(line);
    if (content.empty() || content.front() == '#') continue;
    std::string message;
    if (!parse_line(line, line_number, parsed, message)) {
      // `error` is written only here, with a line number of at least 1. An empty result alone does
      // not mean failure, since a script of comments gives one too.
      error = ScriptError{line_number, message};
      return {};
    }
  }
  // Lines may come in any order, and a `type` line reaches into later ticks. After "10 type ab",
  // the line "11 down c" puts its press between a's release at 11 and b's press at 12; a stable
  // sort is needed to keep that release first.
  std::stable_sort(parsed.begin(), parsed.end(), [](const Parsed& a, const Parsed& b) { return a.tick < b.tick; });
  std::vector<ScriptEvent> events;
  events.reserve(parsed.size());
  for (const Parsed& p : parsed) events.push_back({p.tick, p.key});
  return events;
}

}  // namespace rebote
