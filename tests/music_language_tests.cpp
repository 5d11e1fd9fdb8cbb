// Tests of the music macro language: commands, durations, articulation, X references and errors.
#include "platform/music_language.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/runtime_error.h"

namespace rebote {
namespace {

// An entry as (divisor, sounding ticks, silent ticks).
using Entry = std::tuple<int, uint32_t, int>;
using Entries = std::vector<Entry>;

class RecordingSink : public ToneSink {
 public:
  void queue(const ToneEntry& entry) override {
    entries.emplace_back(entry.divisor, entry.sounding_ticks, entry.silent_ticks);
  }
  Entries entries;
};

class MapLookup : public TextLookup {
 public:
  std::optional<std::string_view> item_text(int item) const override {
    const auto found = texts.find(item);
    if (found == texts.end()) return std::nullopt;
    return std::string_view(found->second);
  }
  std::map<int, std::string> texts;
};

struct Case {
  const char* text;
  Entries expected;
};

// Octave 4 divisors used below.
constexpr uint16_t C4 = 1129;
constexpr uint16_t A4 = 677;
constexpr uint16_t REST = SILENT_DIVISOR;

class MusicLanguageTest : public ::testing::Test {
 protected:
  Entries play(std::string_view text) {
    sink.entries.clear();
    language.play(text, sink, lookup);
    return sink.entries;
  }

  MusicLanguage language;
  RecordingSink sink;
  MapLookup lookup;
};

// Each text is played by a language fresh from program start: O4 L4 T120 MN.
TEST_F(MusicLanguageTest, CommandsGiveTheseEntries) {
  const std::vector<Case> cases = {
      // T80 with L32: W = 1747, a note of 54 ticks, 48 sounding and 6 silent.
      {"T80L32C", {{C4, 48, 6}}},
      {"T80L32P33", {{REST, 46, 6}}},
      {"T80L32P3", {{REST, 510, 72}}},
      // L64 at T255: W = 548, a note of 8 ticks, 7 + 1.
      {"T255L64C", {{C4, 7, 1}}},
      {"T32C", {{C4, 956, 136}}},
      // Defaults: W = 1165, L4 = 291 ticks.
      {"C", {{C4, 255, 36}}},
      {"A", {{A4, 255, 36}}},
      {"C8", {{C4, 127, 18}}},
      {"L8C", {{C4, 127, 18}}},
      {"L8C4", {{C4, 255, 36}}},
      {"C64", {{C4, 16, 2}}},
      // Dots add d/2, then d/4, in whole ticks.
      {"C.", {{C4, 382, 54}}},
      {"C..", {{C4, 445, 63}}},
      {"P4..", {{REST, 445, 63}}},
      {"P", {{REST, 255, 36}}},
      // Sharps and flats.
      {"C#", {{1063, 255, 36}}},
      {"C+", {{1063, 255, 36}}},
      {"D-", {{1063, 255, 36}}},
      {"E-", {{951, 255, 36}}},
      {"F#G-", {{797, 255, 36}, {797, 255, 36}}},
      {"A#B-", {{638, 255, 36}, {638, 255, 36}}},
      // Octaves and their limits.
      {"O0C", {{18078, 255, 36}}},
      {"O6B", {{150, 255, 36}}},
      {"O6>C", {{282, 255, 36}}},
      {"O0<C", {{18078, 255, 36}}},
      {"O3>C<C", {{C4, 255, 36}, {2259, 255, 36}}},
      // Note numbers: octave (n - 1) div 12, semitone (n - 1) mod 12; N0 rests.
      {"N1", {{18078, 255, 36}}},
      {"N49", {{C4, 255, 36}}},
      {"N58", {{A4, 255, 36}}},
      {"N84", {{150, 255, 36}}},
      {"N0", {{REST, 255, 36}}},
      {"N49.", {{C4, 382, 54}}},
      {"O2N49C", {{C4, 255, 36}, {4519, 255, 36}}},
      // Articulation: staccato silences half, legato nothing; a rest follows it too.
      {"MSC", {{C4, 146, 145}}},
      {"MLC", {{C4, 291, 0}}},
      {"MLP8", {{REST, 145, 0}}},
      {"MSMNC", {{C4, 255, 36}}},
      // Blanks, tabs, line feeds, commas and semicolons go anywhere; either case.
      {" t80\tl32,c;\n", {{C4, 48, 6}}},
      {"c # 8 .", {{1063, 190, 27}}},
      {"o 2 mb ms", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    MusicLanguage fresh;
    RecordingSink fresh_sink;
    fresh.play(c.text, fresh_sink, lookup);
    EXPECT_EQ(fresh_sink.entries, c.expected) << "text \"" << c.text << "\"";
  }
}

TEST_F(MusicLanguageTest, StateLastsFromOnePlayToTheNext) {
  EXPECT_EQ(language.mode(), MusicMode::Foreground);
  EXPECT_EQ(language.whole_note_ticks(), 1165u);
  play("O4L32T80MB");
  EXPECT_EQ(language.mode(), MusicMode::Background);
  EXPECT_EQ(language.whole_note_ticks(), 1747u);
  EXPECT_EQ(play("C"), (Entries{{C4, 48, 6}}));
  play("O2");
  EXPECT_EQ(play("A"), (Entries{{2711, 48, 6}}));
  play("mf ml");
  EXPECT_EQ(language.mode(), MusicMode::Foreground);
  EXPECT_EQ(language.articulation(), Articulation::Legato);
}

struct BadCase {
  std::string_view text;
  size_t queued_before;
};

TEST_F(MusicLanguageTest, BadCommandsAreErrorFiveAfterWhatCameBefore) {
  const std::vector<BadCase> cases = {
      {"CDEH", 3}, {"E#", 0}, {"B#", 0}, {"C-", 0}, {"F-", 0}, {"e+", 0}, {"b+", 0},
      {"C0", 0}, {"C65", 0}, {"P0", 0}, {"P65", 0}, {"L0", 0}, {"L65", 0},
      {"T31", 0}, {"T256", 0}, {"O7", 0}, {"N85", 0},
      {"O", 0}, {"L", 0}, {"T", 0}, {"N", 0}, {"X", 0}, {"M", 0}, {"MX", 0}, {"CM;", 1},
      {"C99999999999999999999999", 0}, {"T99999999999999999999", 0}, {"X99999999999999999999", 0},
      {"X5", 0}, {"&", 0}, {"#", 0}, {".", 0}, {"CC\r", 2}, {"\x80", 0}, {"ABC\xff", 3},
      {std::string_view("C\0D", 3), 1},
  };
  for (const BadCase& c : cases) {
    MusicLanguage fresh;
    RecordingSink fresh_sink;
    try {
      fresh.play(c.text, fresh_sink, lookup);
      ADD_FAILURE() << "no error for \"" << c.text << "\"";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), ErrorNumber::IllegalArgument) << c.text;
      EXPECT_EQ(error.place(), ErrorPlace::PlayMusic) << c.text;
    }
    EXPECT_EQ(fresh_sink.entries.size(), c.queued_before) << "text \"" << c.text << "\"";
  }
}

TEST_F(MusicLanguageTest, StateChangedBeforeAnErrorStaysChanged) {
  EXPECT_THROW(play("O2L8T80MSMBQ"), RuntimeError);
  EXPECT_EQ(language.octave(), 2);
  EXPECT_EQ(language.default_length(), 8);
  EXPECT_EQ(language.tempo(), 80);
  EXPECT_EQ(language.articulation(), Articulation::Staccato);
  EXPECT_EQ(language.mode(), MusicMode::Background);
}

TEST_F(MusicLanguageTest, XPlaysTheItemAtThatPointWithTheSameState) {
  lookup.texts = {{163, "CO2"}, {164, "T80L32"}, {0, "P"}};
  EXPECT_EQ(play("X163;C"), (Entries{{C4, 255, 36}, {4519, 255, 36}}));
  EXPECT_EQ(play("O4X164C x 0"), (Entries{{C4, 48, 6}, {REST, 48, 6}}));
}

TEST_F(MusicLanguageTest, XThatRefersToItselfStopsAtTheNestingBound) {
  lookup.texts = {{7, "CX7"}, {8, "X9"}, {9, "P X10"}};
  EXPECT_THROW(play("X7"), RuntimeError);
  EXPECT_EQ(sink.entries.size(), static_cast<size_t>(MAX_TEXT_NESTING));
  // A missing item is error 5 too, after what came before it.
  EXPECT_THROW(play("X8"), RuntimeError);
  EXPECT_EQ(sink.entries.size(), 1u);
}

// Random bytes, and random texts made of the language's own characters,
// either play or fail with error 5; never anything else.
TEST_F(MusicLanguageTest, ArbitraryBytesNeverBreakIt) {
  lookup.texts = {{1, "X1"}, {2, "CDE"}, {3, "X2X2"}};
  std::mt19937 random(12345);
  const std::string alphabet = "ABCDEFGNOPLTMXSFBNL<>#+-.0123456789 ,;\t\n";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 40, '\0');
    for (char& c : text) {
      c = round % 2 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    }
    MusicLanguage fresh;
    RecordingSink fresh_sink;
    try {
      fresh.play(text, fresh_sink, lookup);
    } catch (const RuntimeError& error) {
      ASSERT_EQ(error.number(), ErrorNumber::IllegalArgument);
    }
    ASSERT_GE(fresh.octave(), MIN_OCTAVE);
    ASSERT_LE(fresh.octave(), MAX_OCTAVE);
    for (const Entry& entry : fresh_sink.entries) ASSERT_GE(std::get<1>(entry), 1u);
  }
}

}  // namespace
}  // namespace rebote
