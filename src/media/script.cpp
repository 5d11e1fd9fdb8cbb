// The input script of the headless host: key presses at clock ticks.
#include "media/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "media/safe_text.h"
#include "platform/font.h"
#include "platform/number_format.h"
#include "platform/scan_codes.h"
#include "platform/utf8.h"

namespace rebote {

namespace {

constexpr uint64_t MAX_SCRIPT_TICK = uint64_t{1} << 48;
constexpr size_t READ_PIECE_BYTES = size_t{64} << 10;
constexpr char COMMENT_MARK = '#';
constexpr int FIRST_CODE_PAST_ASCII = 127;

// A character of 0 marks a key that types nothing, such as a shift or an arrow.
struct NamedKey {
  std::string_view name;
  uint8_t usage;
  uint8_t character;
};

// Key positions are USB HID usages; characters are those of an unshifted US layout, with Num Lock on (the keypad
// types its digits). Every key of the PC/AT keyboard has a name here besides the letters and the digits, so that a
// recorded key replays with what it typed: the keypad's Enter is an Enter, its digits are digits.
constexpr uint8_t CHAR_ENTER = 13;
constexpr std::array<NamedKey, 66> NAMED_KEYS = {{
    {"esc", 0x29, 27},       {"enter", 0x28, CHAR_ENTER},
    {"space", 0x2C, ' '},    {"backspace", 0x2A, 8},
    {"tab", 0x2B, 9},        {"ctrl", 0xE0, 0},
    {"lshift", 0xE1, 0},     {"rshift", 0xE5, 0},
    {"alt", 0xE2, 0},        {"left", 0x50, 0},
    {"right", 0x4F, 0},      {"up", 0x52, 0},
    {"down", 0x51, 0},       {"kpminus", 0x56, '-'},
    {"kpplus", 0x57, '+'},   {"f1", 0x3A, 0},
    {"f2", 0x3B, 0},         {"f3", 0x3C, 0},
    {"f4", 0x3D, 0},         {"f5", 0x3E, 0},
    {"f6", 0x3F, 0},         {"f7", 0x40, 0},
    {"f8", 0x41, 0},         {"f9", 0x42, 0},
    {"f10", 0x43, 0},        {"f11", 0x44, 0},
    {"f12", 0x45, 0},        {"minus", 0x2D, '-'},
    {"equals", 0x2E, '='},   {"lbracket", 0x2F, '['},
    {"rbracket", 0x30, ']'}, {"backslash", 0x31, '\\'},
    {"isohash", 0x32, 0},    {"semicolon", 0x33, ';'},
    {"quote", 0x34, '\''},   {"grave", 0x35, '`'},
    {"comma", 0x36, ','},    {"period", 0x37, '.'},
    {"slash", 0x38, '/'},    {"isoless", 0x64, 0},
    {"rctrl", 0xE4, 0},      {"ralt", 0xE6, 0},
    {"capslock", 0x39, 0},   {"printscreen", 0x46, 0},
    {"scrolllock", 0x47, 0}, {"insert", 0x49, 0},
    {"home", 0x4A, 0},       {"pageup", 0x4B, 0},
    {"delete", 0x4C, 0},     {"end", 0x4D, 0},
    {"pagedown", 0x4E, 0},   {"numlock", 0x53, 0},
    {"kpslash", 0x54, '/'},  {"kpstar", 0x55, '*'},
    {"kpenter", 0x58, CHAR_ENTER}, {"kpdot", 0x63, '.'},
    {"kp0", 0x62, '0'},      {"kp1", 0x59, '1'},
    {"kp2", 0x5A, '2'},      {"kp3", 0x5B, '3'},
    {"kp4", 0x5C, '4'},      {"kp5", 0x5D, '5'},
    {"kp6", 0x5E, '6'},      {"kp7", 0x5F, '7'},
    {"kp8", 0x60, '8'},      {"kp9", 0x61, '9'},
}};
constexpr uint8_t USAGE_A = 0x04;
constexpr uint8_t USAGE_1 = 0x1E;
constexpr uint8_t USAGE_0 = 0x27;

// Punctuation of the US layout: the key's usage, its unshifted and shifted characters.
struct Punctuation {
  uint8_t usage;
  char plain;
  char shifted;
};
constexpr std::array<Punctuation, 11> PUNCTUATION = {{
    {0x2D, '-', '_'},
    {0x2E, '=', '+'},
    {0x2F, '[', '{'},
    {0x30, ']', '}'},
    {0x31, '\\', '|'},
    {0x33, ';', ':'},
    {0x34, '\'', '"'},
    {0x35, '`', '~'},
    {0x36, ',', '<'},
    {0x37, '.', '>'},
    {0x38, '/', '?'},
}};
// The position of each character is the digit whose key it shares, so the order matters: '@'
// stands at 2.
constexpr std::string_view SHIFTED_DIGITS = ")!@#$%^&*(";

KeyEvent key_of(uint8_t usage, uint8_t character) {
  KeyEvent key;
  key.usage = usage;
  key.character = character;
  return key;
}

// Zero needs its own case because its usage follows that of 9: '9' gives 0x1E + 8 = 0x26, and '0'
// is 0x27.
std::optional<uint8_t> digit_usage(char c) {
  if (c == '0') return USAGE_0;
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(USAGE_1 + (c - '1'));
  return std::nullopt;
}

// The key that types ASCII character c on a US layout.
std::optional<KeyEvent> typed_ascii(char c) {
  if (c >= 'a' && c <= 'z') return key_of(static_cast<uint8_t>(USAGE_A + (c - 'a')), static_cast<uint8_t>(c));
  // A capital has the same usage as its small letter and differs only in the character carried; no
  // separate shift press is produced.
  if (c >= 'A' && c <= 'Z') return key_of(static_cast<uint8_t>(USAGE_A + (c - 'A')), static_cast<uint8_t>(c));
  if (const auto usage = digit_usage(c)) return key_of(*usage, static_cast<uint8_t>(c));
  // For '@' the position found is 2, so the key is that of '2', usage 0x1F, with '@' as its
  // character. The position is at most 9, so digit_usage has a value to dereference here.
  if (const size_t at = SHIFTED_DIGITS.find(c); at != std::string_view::npos) {
    return key_of(*digit_usage(static_cast<char>('0' + at)), static_cast<uint8_t>(c));
  }
  if (c == ' ') return key_of(0x2C, ' ');
  for (const Punctuation& p : PUNCTUATION) {
    if (c == p.plain || c == p.shifted) return key_of(p.usage, static_cast<uint8_t>(c));
  }
  return std::nullopt;
}

// The key that types one character of a `type` line: ASCII through the US
// layout; other characters of the PC character set past it (from 127, the house) carry their code alone.
std::optional<KeyEvent> typed_character(char32_t c) {
  if (c < 0x80) return typed_ascii(static_cast<char>(c));
  for (int code = FIRST_CODE_PAST_ASCII; code < 256; ++code) {
    if (CP437_UNICODE[static_cast<size_t>(code)] == c) return key_of(0, static_cast<uint8_t>(code));
  }
  return std::nullopt;
}

// A blank-only input returns early, so the second search is sure to find a character and the
// length cannot wrap.
std::string_view trim(std::string_view s) {
  const size_t start = s.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  const size_t end = s.find_last_not_of(" \t\r");
  return s.substr(start, end - start + 1);
}

// Splits off the first blank-separated word of `rest`.
std::string_view take_word(std::string_view& rest) {
  // A search that finds nothing yields npos, which the minimum turns into the end of the text. An
  // exhausted line thus gives an empty word instead of an out-of-range substr. The blank after the
  // word stays in `rest`, which the `type` verb depends on.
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
  const std::optional<uint64_t> parsed_tick = parse_whole_number<uint64_t>(tick_word, 0, MAX_SCRIPT_TICK);
  if (!parsed_tick) {
    message = "bad tick " + safe_quote(tick_word);
    return false;
  }
  const uint64_t tick = *parsed_tick;
  const std::string_view verb = take_word(rest);
  if (verb == "type") {
    const std::string_view text = rest.empty() ? rest : rest.substr(1);  // one blank separates verb and text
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
      out.push_back({tick + 2 * i, order, down});
      out.push_back({tick + 2 * i + 1, order, *key});
    }
    return true;
  }
  const std::string_view name = take_word(rest);
  const std::string_view after = trim(rest);
  if (!after.empty() && after.front() != COMMENT_MARK) {
    message = "unexpected " + safe_quote(after) + " after the key";
    return false;
  }
  const auto key = script_key(name);
  if (!key) {
    message = "unknown key " + safe_quote(name);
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
    message = "unknown verb " + safe_quote(verb) + " (down, up, tap, type)";
    return false;
  }
  return true;
}

}  // namespace

std::optional<KeyEvent> script_key(std::string_view name) {
  for (const NamedKey& key : NAMED_KEYS) {
    if (key.name == name) return key_of(key.usage, key.character);
  }
  if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) {
    return typed_ascii(name[0]);
  }
  if (name.size() > 2 && name.substr(0, 2) == "sc") {
    const std::optional<int> scan = parse_whole_number(name.substr(2), 1, LAST_SCAN_CODE);
    if (!scan) return std::nullopt;
    KeyEvent key;
    key.scan = static_cast<uint8_t>(*scan);
    return key;
  }
  return std::nullopt;
}

std::vector<std::string_view> script_key_names() {
  std::vector<std::string_view> names;
  for (const NamedKey& key : NAMED_KEYS) names.push_back(key.name);
  return names;
}

// The returned line is a view into the caller's buffer, which must outlive it. With no LF left,
// the rest of the text is the line and `text` becomes empty, which ends the loop in parse_script.
std::string_view take_line(std::string_view& text) {
  const size_t end = std::min(text.size(), text.find('\n'));
  std::string_view line = text.substr(0, end);
  text = text.substr(std::min(text.size(), end + 1));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// An empty result can mean a script without events or a failure. `error` is written only on
// failure, so the caller must pass a fresh one and look at it to tell the two apart.
std::vector<ScriptEvent> parse_script(std::string_view text, ScriptError& error) {
  std::vector<Parsed> parsed;
  int line_number = 0;
  while (!text.empty()) {
    const std::string_view line = take_line(text);
    ++line_number;
    const std::string_view content = trim(line);
    // The trimmed copy serves this test alone. parse_line gets the untrimmed line, since blanks at
    // the end of a `type` line are part of its text.
    if (content.empty() || content.front() == COMMENT_MARK) continue;
    std::string message;
    if (!parse_line(line, line_number, parsed, message)) {
      error = ScriptError{line_number, message};
      return {};
    }
  }
  // Sorting is needed because taps and typed text reach into later ticks. It must be stable: with
  // "5 tap a" followed by "6 down b", the release of a and the press of b share tick 6 and keep
  // that order.
  std::stable_sort(parsed.begin(), parsed.end(), [](const Parsed& a, const Parsed& b) { return a.tick < b.tick; });
  std::vector<ScriptEvent> events;
  events.reserve(parsed.size());
  for (const Parsed& p : parsed) events.push_back({p.tick, p.key});
  return events;
}

namespace {

// A script file open for reading, closed when it goes out of scope.
class ScriptFile {
 public:
  // Opening a FIFO can block until a writer appears, and a signal may cut that wait short; the
  // callback then runs before the next try. On any other failure the descriptor stays negative and
  // errno is left for the caller to report.
  ScriptFile(const std::string& path, const std::function<void()>& interrupted) {
    for (;;) {
      descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor_ >= 0 || errno != EINTR) return;
      if (interrupted) interrupted();
    }
  }
  // A copy would close the same descriptor a second time.
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  ~ScriptFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

// Why a file of this kind is no script, or nothing when it may be read as one.
const char* unreadable_kind(mode_t mode) {
  if (S_ISREG(mode) || S_ISFIFO(mode)) return nullptr;
  if (S_ISDIR(mode)) return "is a folder, not a file";
  return "is a device or socket, not a file";
}

std::string too_large() { return "is larger than " + std::to_string(MAX_SCRIPT_BYTES >> 20) + " MiB"; }

// The script as it comes in, piece by piece, refused as soon as it grows too long or a line does.
class BoundedText {
 public:
  explicit BoundedText(std::string& text) : text_(text) {}

  // Takes the next piece; false with `error` telling what is too long.
  bool take(std::string_view piece, std::string& error) {
    // The text gathered so far is the running total, so it has to be empty when reading starts.
    if (text_.size() + piece.size() > MAX_SCRIPT_BYTES) {
      error = too_large();
      return false;
    }
    for (size_t at = 0; at < piece.size();) {
      const size_t end = std::min(piece.size(), piece.find('\n', at));
      // The count carries over from one piece to the next, so a line split between reads is still
      // measured whole. A line of 70,000 bytes passes with its first 65,536 and is refused when
      // the other 4,464 arrive. The LF is not counted, but a CR is.
      open_line_bytes_ += end - at;
      if (open_line_bytes_ > MAX_SCRIPT_LINE_BYTES) {
        error = "has a line longer than " + std::to_string(MAX_SCRIPT_LINE_BYTES >> 10) + " KiB (line " +
                std::to_string(line_number_) + ")";
        return false;
      }
      // No LF was found, so the line is still open and its count must survive until the next
      // piece.
      if (end == piece.size()) break;
      open_line_bytes_ = 0;
      ++line_number_;
      at = end + 1;
    }
    // The piece is added only after all its lines have passed, so a refused piece never reaches
    // the text.
    text_ += piece;
    return true;
  }

 private:
  std::string& text_;
  size_t open_line_bytes_ = 0;
  size_t line_number_ = 1;
};

// Whether the file at `path`, or the one open as `descriptor` (when not negative), may be read as a script.
bool readable_kind(const std::string& path, int descriptor, const std::string& name, std::string& error) {
  struct stat status = {};
  if ((descriptor < 0 ? ::stat(path.c_str(), &status) : ::fstat(descriptor, &status)) != 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  if (const char* kind = unreadable_kind(status.st_mode)) {
    error = name + " " + kind;
    return false;
  }
  // Only a regular file has a size worth checking up front. A FIFO, or a file that grows while it
  // is read, is held to the limit by BoundedText.
  if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > MAX_SCRIPT_BYTES) {
    error = name + " " + too_large();
    return false;
  }
  return true;
}

}  // namespace

bool read_script_text(const std::string& path, std::string& text, std::string& error,
                      const std::function<void()>& interrupted) {
  const std::string name = "script " + safe_quote(path);
  // A folder or a device is refused before it is opened; what was opened is checked again, in case the name
  // was pointed elsewhere in between.
  if (!readable_kind(path, -1, name, error)) return false;
  const ScriptFile file(path, interrupted);
  if (file.descriptor() < 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  if (!readable_kind(path, file.descriptor(), name, error)) return false;
  text.clear();
  BoundedText bounded(text);
  std::string piece(READ_PIECE_BYTES, '\0');
  for (;;) {
    const ssize_t got = ::read(file.descriptor(), piece.data(), piece.size());
    // Zero bytes mean the end of the file or, for a FIFO, that its writers have closed it.
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) {
      if (interrupted) interrupted();
      continue;
    }
    if (got < 0) {
      error = "cannot read " + name + ": " + std::strerror(errno);
      return false;
    }
    // On refusal `text` keeps the pieces accepted before, so it is complete only when the function
    // returns true. The error from take lacks a subject, which is put in front of it here.
    if (!bounded.take(std::string_view(piece.data(), static_cast<size_t>(got)), error)) {
      error = name + " " + error;
      return false;
    }
  }
}

}  // namespace rebote
