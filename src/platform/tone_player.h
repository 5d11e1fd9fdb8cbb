// The tone queue and the timer-driven player that plays it on the speaker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/tone_entry.h"

namespace rebote {

inline constexpr int TONE_QUEUE_CAPACITY = 32;
inline constexpr uint16_t SPEAKER_OFF = 0;

// Told of every change of the speaker and of every entry the player takes.
class SpeakerListener {
 public:
  virtual ~SpeakerListener() = default;
  // The speaker plays the square of divisor from at_clocks on (SPEAKER_OFF: disconnected).
  virtual void speaker(uint64_t at_clocks, uint16_t divisor) = 0;
  virtual void entry_taken(uint64_t music_tick, const ToneEntry& entry) = 0;
};

class TonePlayer {
 public:
  // Adds an entry; the caller has made sure the queue is not full. A player
  // that was idle connects the speaker at once and starts with one tick to go.
  void queue(const ToneEntry& entry, uint64_t now_clocks, SpeakerListener& listener);
  // The music ticks of the timer after from_clocks up to to_clocks: every part
  // that ends on the way passes to the next at the tick where it ends.
  void music_ticks(uint64_t from_clocks, uint64_t to_clocks, SpeakerListener& listener);

  int waiting() const { return count_; }
  bool full() const { return count_ == TONE_QUEUE_CAPACITY; }
  bool active() const { return active_; }
  // While the player is active, the music ticks until its part ends (at least one).
  uint32_t part_ticks_left() const { return remaining_ticks_; }

 private:
  void next_part(uint64_t at_clocks, SpeakerListener& listener);
  static size_t slot(int index) { return static_cast<size_t>(index) % TONE_QUEUE_CAPACITY; }

  std::array<ToneEntry, TONE_QUEUE_CAPACITY> ring_{};
  int head_ = 0;
  int count_ = 0;
  bool active_ = false;
  uint32_t remaining_ticks_ = 0;
  uint16_t pending_silent_ticks_ = 0;
};

}  // namespace rebote
