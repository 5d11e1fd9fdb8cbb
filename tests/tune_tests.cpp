// Tests of the menu's tune: the given items word for word, the form of every phrase, the totals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/tune_items.h"
#include "platform/music_language.h"

namespace rebote {
namespace {

constexpr int FIRST_PHRASE_ITEM = 163;
constexpr int LAST_PHRASE_ITEM = 229;
constexpr uint32_t NOTE_TICKS = 54;  // a 1/32 note at tempo 80
constexpr double MUSIC_TICKS_PER_SECOND = 1193182.0 / 2048.0;

std::string_view item(int number) { return TUNE_ITEMS[static_cast<size_t>(number - FIRST_TUNE_ITEM)]; }

// What one phrase holds, read the way the tune is written.
struct PhraseShape {
  int notes = 0;
  int rests = 0;
  int high_cs = 0;  // ">C<"
  std::vector<int> rest_lengths;
  std::vector<int> octaves;
  std::string stray;  // anything outside the phrase's form
};

PhraseShape shape_of(std::string_view text) {
  PhraseShape shape;
  size_t i = 0;
  auto number = [&] {
    int value = 0;
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    return i == start ? -1 : value;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c >= 'A' && c <= 'G') {
      ++shape.notes;
      ++i;
    } else if (text.substr(i, 3) == ">C<") {
      ++shape.notes;
      ++shape.high_cs;
      i += 3;
    } else if (c == 'P') {
      ++i;
      ++shape.rests;
      shape.rest_lengths.push_back(number());
    } else if (c == 'O') {
      ++i;
      shape.octaves.push_back(number());
    } else {
      shape.stray += c;
      ++i;
    }
  }
  return shape;
}

TEST(TuneTest, GivenItemsStandWordForWord) {
  EXPECT_EQ(TUNE_ITEMS.size(), 69u);
  EXPECT_EQ(item(162), "O4L32T80MB");
  EXPECT_EQ(item(163), "P33CP54DP57EP60FP59G");
  EXPECT_EQ(item(164), "P57AGP63BP60>C<P30B");
  EXPECT_EQ(item(165), "P47>C<P56BP48>C<P58BP46B");
  EXPECT_EQ(item(229), "P46DP59EP46CP43C");
  EXPECT_EQ(item(230), "*");
}

TEST(TuneTest, EveryPhraseHasTheFormOfTheTune) {
  int notes = 0;
  int rests = 0;
  int high_cs = 0;
  for (int number = FIRST_PHRASE_ITEM; number <= LAST_PHRASE_ITEM; ++number) {
    const std::string_view text = item(number);
    const PhraseShape shape = shape_of(text);
    SCOPED_TRACE("item " + std::to_string(number) + " \"" + std::string(text) + "\"");
    EXPECT_GE(text.size(), 16u);
    EXPECT_LE(text.size(), 24u);
    EXPECT_GE(shape.notes, 3);
    EXPECT_LE(shape.notes, 5);
    EXPECT_GE(shape.notes + shape.rests, 8);
    EXPECT_LE(shape.notes + shape.rests, 10);
    EXPECT_EQ(shape.stray, "");
    for (const int n : shape.rest_lengths) {
      EXPECT_GE(n, 3);
      EXPECT_LE(n, 63);
    }
    for (const int octave : shape.octaves) {
      EXPECT_GE(octave, 1);
      EXPECT_LE(octave, 5);
    }
    notes += shape.notes;
    rests += shape.rests;
    high_cs += shape.high_cs;
  }
  EXPECT_EQ(notes, 321);
  EXPECT_EQ(rests, 306);
  EXPECT_EQ(high_cs, 5);
}

class CountingSink : public ToneSink {
 public:
  void queue(const ToneEntry& entry) override { entries.push_back(entry); }
  std::vector<ToneEntry> entries;
};

class TuneLookup : public TextLookup {
 public:
  std::optional<std::string_view> item_text(int number) const override {
    if (number < FIRST_TUNE_ITEM || number > LAST_PHRASE_ITEM + 1) return std::nullopt;
    return item(number);
  }
};

// One pass as the menu feeds it: the settings item, then each phrase through X.
TEST(TuneTest, OnePassPlaysAboutFiftyOneSeconds) {
  MusicLanguage language;
  CountingSink sink;
  const TuneLookup lookup;
  for (int number = FIRST_TUNE_ITEM; number <= LAST_PHRASE_ITEM; ++number) {
    language.play("X" + std::to_string(number) + ";", sink, lookup);
  }
  EXPECT_EQ(language.mode(), MusicMode::Background);
  uint64_t ticks = 0;
  int notes = 0;
  for (const ToneEntry& entry : sink.entries) {
    ticks += entry.sounding_ticks + entry.silent_ticks;
    if (entry.divisor == SILENT_DIVISOR) continue;
    ++notes;
    EXPECT_EQ(entry.sounding_ticks, 48u);
    EXPECT_EQ(entry.silent_ticks, 6u);
    // Octaves 1 to 5, C of octave 1 up to B of octave 5.
    EXPECT_LE(entry.divisor, 18078 >> 1);
    EXPECT_GE(entry.divisor, 9642 >> 5);
  }
  EXPECT_EQ(notes, 321);
  EXPECT_EQ(sink.entries.size(), 321u + 306u);
  // Each note 54 ticks, each rest P n the whole note's 1747 div n.
  uint64_t written_ticks = 0;
  for (int number = FIRST_PHRASE_ITEM; number <= LAST_PHRASE_ITEM; ++number) {
    const PhraseShape shape = shape_of(item(number));
    written_ticks += static_cast<uint64_t>(shape.notes) * NOTE_TICKS;
    for (const int n : shape.rest_lengths) written_ticks += 1747 / n;
  }
  EXPECT_EQ(ticks, written_ticks);
  const double seconds = static_cast<double>(ticks) / MUSIC_TICKS_PER_SECOND;
  EXPECT_NEAR(seconds, 51.0, 0.5);
  // The tune comes home: its last note is the C of octave 4 it started from.
  EXPECT_EQ(sink.entries.back().divisor, 18078 >> 4);
}

}  // namespace
}  // namespace rebote
