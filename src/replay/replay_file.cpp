// The one-game replay: the comment lines at its head that say what the game started from, read and written.
#include "replay/replay_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <vector>

#include "media/script.h"
#include "platform/number_format.h"

namespace rebote {

namespace {

// Writes the '#' lines at a replay's head, reads them back, and cuts one game's keys out of a
// session's record. Reading goes line by line up to the first line that is neither blank nor a
// comment. Lines that open with a known key are split into words and handed to a reader, which
// fills the caller's header and remembers what it has seen; only after the last of them is the
// head judged as a whole. Names are escaped on the way out and unescaped on the way in, so that
// one with blanks stays a single word.
constexpr std::string_view FORMAT_KEY = "replay-format";
constexpr std::string_view VERSION_KEY = "game-version";
constexpr std::string_view KEYS_KEY = "control-keys";
constexpr std::string_view RECORD_KEY = "starting-record";
constexpr std::string_view RANDOM_KEY = "random-state";
constexpr size_t RANDOM_STATE_DIGITS = 8;
// The title is drawn and the menu reads its keys well before ten seconds; '1' is held for one tick.
constexpr std::string_view LEAD_IN = "182 down 1\n183 up 1\n";
constexpr char ESCAPE_MARK = '%';
constexpr char FIRST_PLAIN = '!';
constexpr char LAST_PLAIN = '~';
constexpr size_t MAX_NAME_BYTES = 64;
constexpr unsigned ALL_ENTRIES = (1u << (RECORD_ENTRIES + 1)) - 2;  // bits 1..6
constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";

// A blank lies below FIRST_PLAIN and '%' is the mark itself, so both are escaped: "A B%" becomes
// "A%20B%25".
std::string escaped_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c >= FIRST_PLAIN && c <= LAST_PLAIN && c != ESCAPE_MARK) {
      out.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out.push_back(ESCAPE_MARK);
      out.push_back(HEX_DIGITS[byte >> 4]);
      out.push_back(HEX_DIGITS[byte & 0xF]);
    }
  }
  return out;
}

// Gives -1 for a character that is no hexadecimal digit. Lower case is raised first, so 'a' and
// 'A' both give 10; the cast to unsigned char is needed because toupper is undefined for most
// negative values.
int hex_value(char c) {
  const size_t at = HEX_DIGITS.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Undoes escaped_name. A raw character outside '!'..'~' is refused rather than copied, and the
// length limit counts the decoded bytes, so "%41" counts as one.
std::optional<std::string> unescaped_name(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ESCAPE_MARK) {
      if (text[i] < FIRST_PLAIN || text[i] > LAST_PLAIN) return std::nullopt;
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: for "%4", i + 2 equals the size and the name is
    // refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (out.size() > MAX_NAME_BYTES) return std::nullopt;
  return out;
}

// Runs of blanks and tabs count as one gap, so no word is empty. The words are views into `text`
// and must not outlive it.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // For the last word the search finds nothing and gives npos, which min turns into the end of
    // the text.
    const size_t end = std::min(text.size(), text.find_first_of(" \t", at));
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

template <typename Number>
bool number_of(std::string_view text, Number low, Number high, Number& value) {
  // A refused text leaves `value` as it was.
  const std::optional<Number> parsed = parse_whole_number(text, low, high);
  if (parsed) value = *parsed;
  return parsed.has_value();
}

// The line's key is words[0], so the scan codes start at words[1]. Each code must be usable by
// itself and then the four together; one bad code refuses the line.
std::optional<ControlKeyScans> keys_of(const std::vector<std::string_view>& words) {
  if (words.size() != CONTROL_KEY_COUNT + 1) return std::nullopt;
  ControlKeyScans keys{};
  for (size_t i = 0; i < keys.size(); ++i) {
    int scan = 0;
    if (!number_of(words[i + 1], 1, LAST_SCAN_CODE, scan) || !usable_control_scan(scan)) return std::nullopt;
    keys[i] = static_cast<uint8_t>(scan);
  }
  if (!usable_control_keys(keys)) return std::nullopt;
  return keys;
}

// Reads one head line's words into `header`; an error message when they cannot be read.
class HeaderReader {
 public:
  // Only a reference is kept, so the header must outlive the reader.
  explicit HeaderReader(ReplayHeader& header) : header_(header) {}

  // `words` must not be empty. Whatever matches none of the four tests is read as a
  // starting-record line, so the caller has to let only head keys through.
  std::string take(const std::vector<std::string_view>& words) {
    const std::string_view key = words.front();
    if (key == FORMAT_KEY) return take_format(words);
    if (key == VERSION_KEY) return take_version(words);
    if (key == KEYS_KEY) return take_keys(words);
    if (key == RANDOM_KEY) return take_random(words);
    return take_record(words);
  }

  // What is missing once every line has been read.
  std::string missing() const {
    // A script with no head lines at all is accepted, with `present` still false.
    if (!seen_any_) return {};
    if (header_.format == 0) return "the replay has no replay-format line";
    if (header_.format != REPLAY_FORMAT) return {};  // another format: said by whoever plays it
    if (header_.game_version.empty()) return "the replay has no game-version line";
    if (!header_.keys) return "the replay has no control-keys line";
    if (!header_.table) return "the replay has no starting-record lines";
    // All six entries give 126; with entry 6 missing the bits come to 62.
    if (records_seen_ != ALL_ENTRIES) return "the replay's starting-record lines miss an entry";
    return {};
  }

 private:
  std::string take_format(const std::vector<std::string_view>& words) {
    seen_any_ = true;
    // Zero stands for "no format line yet", which holds because the smallest number accepted below
    // is 1.
    if (header_.format != 0) return "a second replay-format line";
    if (words.size() != 2 || !number_of(words[1], 1, 1 << 20, header_.format))
      return "a replay-format line wants a number";
    header_.present = true;
    return {};
  }
  std::string take_version(const std::vector<std::string_view>& words) {
    seen_any_ = true;
    if (!header_.game_version.empty()) return "a second game-version line";
    if (words.size() != 2) return "a game-version line wants one version";
    header_.game_version = std::string(words[1]);
    return {};
  }
  std::string take_keys(const std::vector<std::string_view>& words) {
    seen_any_ = true;
    if (header_.keys) return "a second control-keys line";
    header_.keys = keys_of(words);
    if (!header_.keys) return "a control-keys line wants four different scan codes 2..127";
    return {};
  }
  std::string take_random(const std::vector<std::string_view>& words) {
    seen_any_ = true;
    if (header_.random_state) return "a second random-state line";
    uint32_t state = 0;
    // The digits are checked before the conversion because from_chars stops quietly at the first
    // character it cannot use: "12G" would be read as 0x12. Eight digits also fill 32 bits at
    // most, so the value cannot overflow.
    const bool read = words.size() == 2 && words[1].size() == RANDOM_STATE_DIGITS &&
                      std::all_of(words[1].begin(), words[1].end(), [](char c) { return hex_value(c) >= 0; });
    if (read) std::from_chars(words[1].data(), words[1].data() + words[1].size(), state, 16);
    if (!read) return "a random-state line wants eight hexadecimal digits";
    header_.random_state = state;
    return {};
  }
  std::string take_record(const std::vector<std::string_view>& words) {
    seen_any_ = true;
    int entry = 0;
    int16_t score = 0;
    if (words.size() < 3 || words.size() > 4 || !number_of(words[1], 1, RECORD_ENTRIES, entry) ||
        !number_of<int16_t>(words[2], INT16_MIN, INT16_MAX, score)) {
      return "a starting-record line wants an entry 1..6, a score and a name";
    }
    const std::optional<std::string> name = words.size() == 4 ? unescaped_name(words[3]) : std::string();
    if (!name) return "a starting-record line has a name that cannot be read";
    // The first entry read creates the table, so its presence alone does not mean that it is
    // complete; records_seen_ tells that.
    if (!header_.table) header_.table.emplace();
    if ((records_seen_ & (1u << entry)) != 0) return "a second starting-record line for one entry";
    records_seen_ |= 1u << entry;
    header_.table->RECORD_SCORE[static_cast<size_t>(entry)] = score;
    header_.table->RECORD_NAME[static_cast<size_t>(entry)] = *name;
    return {};
  }

  ReplayHeader& header_;
  bool seen_any_ = false;
  // Bit N stands for entry N and bit 0 stays clear: entries 1 and 3 give 2 + 8 = 10.
  unsigned records_seen_ = 0;
};

// Must agree with HeaderReader::take: a key added here without a branch there would be read as a
// starting-record line.
bool is_head_key(std::string_view word) {
  return word == FORMAT_KEY || word == VERSION_KEY || word == KEYS_KEY || word == RECORD_KEY || word == RANDOM_KEY;
}

// One key line of a record: its tick, and the rest of the line after it.
struct KeyLine {
  uint64_t tick = 0;
  // Both are views into the record's text and last only as long as it does.
  std::string_view verb;
  std::string_view what;  // the key, or the text a `type` line types
};

// Cuts "200 type a b" into 200, "type" and "a b": only the first two spaces divide, so blanks
// inside a typed text survive. Blank lines, comments and lines without a readable tick give
// nothing.
std::optional<KeyLine> key_line_of(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == '#') return std::nullopt;
  line.remove_prefix(first);
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  KeyLine key;
  if (!number_of<uint64_t>(line.substr(0, space), 0, UINT64_MAX, key.tick)) return std::nullopt;
  const std::string_view rest = line.substr(space + 1);
  const size_t verb_end = std::min(rest.size(), rest.find(' '));
  key.verb = rest.substr(0, verb_end);
  key.what = verb_end < rest.size() ? rest.substr(verb_end + 1) : std::string_view();
  return key;
}

}  // namespace

std::string_view this_game_version() { return REBOTE_VERSION; }

std::string replay_header_text(const ControlKeyScans& keys, const RecordTable& table,
                               std::optional<uint32_t> random_state) {
  // The first word here is "One", no head key, so read_replay_header passes over this line.
  std::string text =
      "# One game of rebote: rebote --headless --script FILE replays it, --watch FILE shows it, "
      "--verify FILE checks it\n";
  text += "# " + std::string(FORMAT_KEY) + " " + std::to_string(REPLAY_FORMAT) + "\n";
  text += "# " + std::string(VERSION_KEY) + " " + std::string(this_game_version()) + "\n";
  text += "# " + std::string(KEYS_KEY);
  for (const uint8_t scan : keys) text += " " + std::to_string(scan);
  text += "\n";
  for (int entry = 1; entry <= RECORD_ENTRIES; ++entry) {
    const auto at = static_cast<size_t>(entry);
    text += "# " + std::string(RECORD_KEY) + " " + std::to_string(entry) + " " + std::to_string(table.RECORD_SCORE[at]);
    // An empty name adds no fourth word, and take_record reads a line of three words as an empty
    // name.
    if (!table.RECORD_NAME[at].empty()) text += " " + escaped_name(table.RECORD_NAME[at]);
    text += "\n";
  }
  if (random_state) {
    std::string digits(RANDOM_STATE_DIGITS, '0');
    for (size_t i = 0; i < RANDOM_STATE_DIGITS; ++i) {
      // Filled from the right, lowest four bits first, over a string of zeros: 0x1A2B gives
      // 00001A2B. The reader refuses fewer than eight digits.
      digits[RANDOM_STATE_DIGITS - 1 - i] = HEX_DIGITS[(*random_state >> (4 * i)) & 0xF];
    }
    text += "# " + std::string(RANDOM_KEY) + " " + digits + "\n";
  }
  return text;
}

std::string_view replay_lead_in() { return LEAD_IN; }

// One pass splits the record at `game_tick`: keys up to and including that tick only change the
// list of held keys, and later ones are copied with their ticks moved.
std::string one_game_keys(std::string_view recorded, uint64_t game_tick, uint64_t lead_in_game_tick) {
  std::vector<std::string> held;  // in the order they went down
  std::string later;
  while (!recorded.empty()) {
    const std::optional<KeyLine> key = key_line_of(take_line(recorded));
    if (!key) continue;
    if (key->tick > game_tick) {
      // With a game tick of 1000 and a lead-in tick of 190, a key at 1005 lands on 195. The tick
      // is above `game_tick` here, so the unsigned subtraction cannot wrap.
      later += std::to_string(key->tick - game_tick + lead_in_game_tick) + " " + std::string(key->verb) + " " +
               std::string(key->what) + "\n";
      continue;
    }
    // A repeated "down" does not list a key twice, an "up" for a key not held does nothing, and
    // other verbs before the game leave no trace.
    const auto at = std::find(held.begin(), held.end(), key->what);
    if (key->verb == "down" && at == held.end()) held.emplace_back(key->what);
    if (key->verb == "up" && at != held.end()) held.erase(at);
  }
  // The lead-in's last tick is 183, so `lead_in_game_tick` must not be lower if the ticks are to
  // stay in order.
  std::string text(LEAD_IN);
  for (const std::string& name : held) text += std::to_string(lead_in_game_tick) + " down " + name + "\n";
  return text + later;
}

// Stops at the first line that cannot be read; `header` then holds only part of the head, so use
// it only when this returns true.
bool read_replay_header(std::string_view text, ReplayHeader& header, std::string& error) {
  // The reader takes a filled field for a line already seen, so values left from an earlier call
  // would be reported as duplicates.
  header = ReplayHeader{};
  HeaderReader reader(header);
  int line_number = 0;
  while (!text.empty()) {
    const std::string_view line = take_line(text);
    ++line_number;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    if (line[first] != '#') break;  // the keys begin: a head line among them is a comment like any other
    const std::vector<std::string_view> words = words_of(line.substr(first + 1));
    if (words.empty() || !is_head_key(words.front())) continue;
    if (std::string problem = reader.take(words); !problem.empty()) {
      error = "line " + std::to_string(line_number) + ": " + problem;
      return false;
    }
  }
  // Nothing missing gives an empty text, which also clears an old message in `error`.
  error = reader.missing();
  return error.empty();
}

}  // namespace rebote
