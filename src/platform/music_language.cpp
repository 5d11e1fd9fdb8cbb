// The music macro language interpreter: reads a text and queues its notes and rests.
#include "platform/music_language.h"

#include <array>
#include <string>

#include "platform/runtime_error.h"

namespace rebote {
namespace {

// Divisors of octave 0, from C up to B; octave o shifts them right by o bits.
constexpr std::array<uint16_t, 12> OCTAVE_0_DIVISORS = {18078, 17016, 16070, 15225, 14463, 13559,
                                                        12761, 12052, 11418, 10847, 10220, 9642};
constexpr int SEMITONES_PER_OCTAVE = 12;
// Semitone of each note letter A..G above C.
constexpr std::array<int, 7> LETTER_SEMITONES = {9, 11, 0, 2, 4, 5, 7};
// A number this big is out of every range; longer digit strings stay at it.
constexpr int SATURATED_NUMBER = 1000000;
// Shifts that give the silent share of a note: 3 leaves an eighth of it silent, 1 leaves half.
constexpr int NORMAL_SILENT_SHIFT = 3;
constexpr int STACCATO_SILENT_SHIFT = 1;

[[noreturn]] void bad_command(const std::string& what) {
  throw RuntimeError(ErrorNumber::IllegalArgument, ErrorPlace::PlayMusic, "music: " + what);
}

bool is_skipped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ',' || c == ';'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Both limits are allowed values. Since bad_command does not return, the number is known to be
// present once the first test is passed.
int checked(std::optional<int> number, int low, int high, const char* what) {
  if (!number) bad_command(std::string("missing number after ") + what);
  if (*number < low || *number > high) bad_command(std::string("number out of range after ") + what);
  return *number;
}

}  // namespace

// Walks a text: skips the filler characters wherever the next element is looked for.
class MusicLanguage::Reader {
 public:
  // Only a view is kept, so the text must stay alive while it is being read.
  explicit Reader(std::string_view text) : text_(text) {}

  // The next significant character, upper-cased; nullopt at the end of the text.
  std::optional<char> next() {
    skip();
    if (position_ == text_.size()) return std::nullopt;
    return upper(text_[position_++]);
  }

  // Takes the next significant character if it is `wanted`.
  bool take(char wanted) {
    // Filler is passed over even when the answer is no, but the character itself stays for the
    // next call. That lets callers try one sign after another.
    skip();
    if (position_ == text_.size() || upper(text_[position_]) != wanted) return false;
    ++position_;
    return true;
  }

  // A decimal number, if one follows; saturates instead of overflowing.
  std::optional<int> number() {
    skip();
    if (position_ == text_.size() || !is_digit(text_[position_])) return std::nullopt;
    int value = 0;
    while (position_ < text_.size() && is_digit(text_[position_])) {
      const int digit = text_[position_++] - '0';
      // Testing before multiplying keeps the value within an int: 99999 can still grow to 999999,
      // while 100000 or more jumps to the ceiling. Filler ends a number, so "1 2" is read as 1 and
      // the 2 is then taken for an unknown command.
      value = value >= SATURATED_NUMBER / 10 ? SATURATED_NUMBER : value * 10 + digit;
    }
    return value;
  }

  // The duration with the dots that follow: each adds half of what the step before added.
  uint32_t dotted(uint32_t ticks) {
    uint32_t total = ticks;
    uint32_t step = ticks;
    while (take('.')) {
      // For 480 ticks and two dots the steps are 240 and 120, making 840. Halves are rounded down,
      // so once the step reaches 0 further dots add nothing.
      step /= 2;
      total += step;
    }
    return total;
  }

 private:
  void skip() {
    while (position_ < text_.size() && is_skipped(text_[position_])) ++position_;
  }

  std::string_view text_;
  size_t position_ = 0;
};

// Commands take effect one by one as they are read. An error late in the text therefore leaves the
// earlier notes queued and the earlier settings changed. Octave, length, tempo, mode and
// articulation are members and carry over to the next call. The sink may also let time pass, as
// Machine's does while its queue is full.
void MusicLanguage::play(std::string_view text, ToneSink& sink, const TextLookup& lookup) {
  run(text, 0, sink, lookup);
}

void MusicLanguage::run(std::string_view text, int nesting, ToneSink& sink, const TextLookup& lookup) {
  Reader reader(text);
  while (const std::optional<char> letter = reader.next()) {
    command(reader, *letter, nesting, sink, lookup);
  }
}

void MusicLanguage::command(Reader& reader, char letter, int nesting, ToneSink& sink,
                            const TextLookup& lookup) {
  switch (letter) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
      note(reader, letter, sink);
      return;
    case 'N':
      note_number(reader, sink);
      return;
    case 'P':
      rest(reader, sink);
      return;
    case 'O':
      octave_ = checked(reader.number(), MIN_OCTAVE, MAX_OCTAVE, "O");
      return;
    case '>':
      // The steps stop silently at the highest and lowest octave, whereas O with a number outside
      // the range is an error.
      if (octave_ < MAX_OCTAVE) ++octave_;
      return;
    case '<':
      if (octave_ > MIN_OCTAVE) --octave_;
      return;
    case 'L':
      default_length_ = checked(reader.number(), MIN_NOTE_LENGTH, MAX_NOTE_LENGTH, "L");
      return;
    case 'T':
      tempo_ = checked(reader.number(), MIN_TEMPO, MAX_TEMPO, "T");
      // Worked out once per tempo change and rounded down; notes already queued keep their length.
      whole_note_ticks_ = WHOLE_NOTE_TICKS_AT_TEMPO_1 / static_cast<uint32_t>(tempo_);
      return;
    case 'M':
      mode_command(reader);
      return;
    case 'X':
      refer(reader, nesting, sink, lookup);
      return;
    default:
      bad_command("unknown command");
  }
}

// The order of reading is fixed: letter, sign, length, dots. O2 A takes entry 9 of the table,
// 10847, and shifts it by 2 to get 2711.
void MusicLanguage::note(Reader& reader, char letter, ToneSink& sink) const {
  int semitone = LETTER_SEMITONES[static_cast<size_t>(letter - 'A')];
  if (reader.take('#') || reader.take('+')) {
    // Refusing these signs also keeps the table index within 0 to 11: B sharp would give 12, and C
    // flat below would give -1.
    if (letter == 'E' || letter == 'B') bad_command("no sharp of E or B");
    ++semitone;
  } else if (reader.take('-')) {
    if (letter == 'C' || letter == 'F') bad_command("no flat of C or F");
    --semitone;
  }
  const std::optional<int> length = reader.number();
  const int n = length ? checked(length, MIN_NOTE_LENGTH, MAX_NOTE_LENGTH, "a note") : default_length_;
  const uint32_t ticks = reader.dotted(length_ticks(n));
  const auto divisor = static_cast<uint16_t>(OCTAVE_0_DIVISORS[static_cast<size_t>(semitone)] >> octave_);
  sink.queue(entry(divisor, ticks));
}

// The number carries its own octave, so octave_ is neither used nor changed. A length cannot
// follow, only dots on the default length.
void MusicLanguage::note_number(Reader& reader, ToneSink& sink) const {
  const int number = checked(reader.number(), 0, MAX_NOTE_NUMBER, "N");
  const uint32_t ticks = reader.dotted(length_ticks(default_length_));
  if (number == 0) {
    sink.queue(rest_entry(ticks));
    return;
  }
  // Numbers start at 1 for C of octave 0. For 34, 33 / 12 gives octave 2 and the remainder 9 gives
  // A, the same divisor as O2 A.
  const int octave = (number - 1) / SEMITONES_PER_OCTAVE;
  const int semitone = (number - 1) % SEMITONES_PER_OCTAVE;
  const auto divisor = static_cast<uint16_t>(OCTAVE_0_DIVISORS[static_cast<size_t>(semitone)] >> octave);
  sink.queue(entry(divisor, ticks));
}

void MusicLanguage::rest(Reader& reader, ToneSink& sink) const {
  const std::optional<int> length = reader.number();
  const int n = length ? checked(length, MIN_NOTE_LENGTH, MAX_NOTE_LENGTH, "P") : default_length_;
  sink.queue(rest_entry(reader.dotted(length_ticks(n))));
}

void MusicLanguage::mode_command(Reader& reader) {
  const std::optional<char> which = reader.next();
  // A text that ends right after M gives the zero character here and so ends in the error below.
  switch (which.value_or('\0')) {
    // The mode is only stored here. Machine::PLAY_MUSIC looks at it after the whole text has been
    // read, so the last MF or MB decides whether it waits.
    case 'F': mode_ = MusicMode::Foreground; return;
    case 'B': mode_ = MusicMode::Background; return;
    case 'N': articulation_ = Articulation::Normal; return;
    case 'L': articulation_ = Articulation::Legato; return;
    case 'S': articulation_ = Articulation::Staccato; return;
    default: bad_command("unknown M command");
  }
}

void MusicLanguage::refer(Reader& reader, int nesting, ToneSink& sink, const TextLookup& lookup) {
  const std::optional<int> item = reader.number();
  if (!item) bad_command("missing item after X");
  // Stops a text that refers to itself, directly or through others, with an error instead of
  // endless recursion.
  if (nesting >= MAX_TEXT_NESTING) bad_command("X nested too deep");
  const std::optional<std::string_view> text = lookup.item_text(*item);
  if (!text) bad_command("no such item after X");
  // The inner text works on the same settings, so an octave or tempo it sets stays in force when
  // the outer text continues after the item number.
  run(*text, nesting + 1, sink, lookup);
}

uint32_t MusicLanguage::length_ticks(int length) const {
  // The remainder is dropped. The length is a divisor, so the lowest length allowed has to stay
  // above zero.
  return whole_note_ticks_ / static_cast<uint32_t>(length);
}

ToneEntry MusicLanguage::entry(uint16_t divisor, uint32_t duration_ticks) const {
  // Legato matches neither test and keeps 0. The silence is taken out of the duration rather than
  // added, which keeps the beat: 96 ticks become 84 sounding and 12 silent in normal style, or 48
  // and 48 in staccato.
  uint32_t silent = 0;
  if (articulation_ == Articulation::Normal) silent = duration_ticks >> NORMAL_SILENT_SHIFT;
  if (articulation_ == Articulation::Staccato) silent = duration_ticks >> STACCATO_SILENT_SHIFT;
  return ToneEntry{divisor, duration_ticks - silent, static_cast<uint16_t>(silent)};
}

ToneEntry MusicLanguage::rest_entry(uint32_t duration_ticks) const {
  // A rest is split by articulation just like a note, with the silent divisor in its sounding
  // share.
  return entry(SILENT_DIVISOR, duration_ticks);
}

}  // namespace rebote
