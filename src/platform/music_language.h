// The music macro language: its state (octave, length, tempo, articulation, mode) and its interpreter.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/tone_entry.h"

namespace rebote {

// Takes the notes and rests in the order they are played. May wait while the
// tone queue is full.
class ToneSink {
 public:
  virtual ~ToneSink() = default;
  virtual void queue(const ToneEntry& entry) = 0;
};

// Gives the text of a data-list item for the X command (nullopt: no such item).
class TextLookup {
 public:
  virtual ~TextLookup() = default;
  virtual std::optional<std::string_view> item_text(int item) const = 0;
};

enum class MusicMode { Foreground, Background };
enum class Articulation { Normal, Legato, Staccato };

inline constexpr int MIN_OCTAVE = 0;
inline constexpr int MAX_OCTAVE = 6;
inline constexpr int MIN_NOTE_LENGTH = 1;
inline constexpr int MAX_NOTE_LENGTH = 64;
inline constexpr int MIN_TEMPO = 32;
inline constexpr int MAX_TEMPO = 255;
inline constexpr int MAX_NOTE_NUMBER = 84;
// Music ticks of a whole note at one quarter note per minute.
inline constexpr uint32_t WHOLE_NOTE_TICKS_AT_TEMPO_1 = 139825;
// How deep X commands may refer to texts that refer to further texts.
inline constexpr int MAX_TEXT_NESTING = 16;

// The language state lives from one play() to the next, as the game expects.
class MusicLanguage {
 public:
  // Interprets `text` and hands each note and rest to `sink` in order. Throws
  // RuntimeError(IllegalArgument, PlayMusic) at the first bad command; what was
  // handed on before stays handed on, and state changes made before it stay.
  void play(std::string_view text, ToneSink& sink, const TextLookup& lookup);

  MusicMode mode() const { return mode_; }
  Articulation articulation() const { return articulation_; }
  int octave() const { return octave_; }
  int default_length() const { return default_length_; }
  int tempo() const { return tempo_; }
  uint32_t whole_note_ticks() const { return whole_note_ticks_; }

 private:
  class Reader;

  void run(std::string_view text, int nesting, ToneSink& sink, const TextLookup& lookup);
  void command(Reader& reader, char letter, int nesting, ToneSink& sink, const TextLookup& lookup);
  void note(Reader& reader, char letter, ToneSink& sink) const;
  void note_number(Reader& reader, ToneSink& sink) const;
  void rest(Reader& reader, ToneSink& sink) const;
  void mode_command(Reader& reader);
  void refer(Reader& reader, int nesting, ToneSink& sink, const TextLookup& lookup);
  uint32_t length_ticks(int length) const;
  ToneEntry entry(uint16_t divisor, uint32_t duration_ticks) const;
  ToneEntry rest_entry(uint32_t duration_ticks) const;

  int octave_ = 4;
  int default_length_ = 4;
  int tempo_ = 120;
  uint32_t whole_note_ticks_ = WHOLE_NOTE_TICKS_AT_TEMPO_1 / 120;
  Articulation articulation_ = Articulation::Normal;
  MusicMode mode_ = MusicMode::Foreground;
};

}  // namespace rebote
