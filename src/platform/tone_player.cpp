// The tone queue and the timer-driven player that plays it on the speaker.
#include "platform/tone_player.h"

#include <algorithm>

namespace rebote {

// Plays queued entries by counting music ticks down. Queueing wakes an idle player with a one-tick
// silent part. From then on music_ticks() spends the elapsed ticks and calls next_part() whenever
// a part runs out, which brings the entry's trailing silence, then the next entry, then idleness.
void TonePlayer::queue(const ToneEntry& entry, uint64_t now_clocks, SpeakerListener& listener) {
  ring_[slot(head_ + count_)] = entry;
  ++count_;
  if (active_) return;
  active_ = true;
  remaining_ticks_ = 1;
  pending_silent_ticks_ = 0;
  listener.speaker(now_clocks, SILENT_DIVISOR);
}

void TonePlayer::music_ticks(uint64_t from_clocks, uint64_t to_clocks, SpeakerListener& listener) {
  uint64_t tick = from_clocks / MUSIC_TICK_CLOCKS;
  const uint64_t last_tick = to_clocks / MUSIC_TICK_CLOCKS;
  // With 3 ticks left and 5 elapsed, the part ends at tick 3 and the other 2 count against what
  // follows.
  while (active_ && last_tick - tick >= remaining_ticks_) {
    tick += remaining_ticks_;
    remaining_ticks_ = 0;
    // A part of no length at all passes straight on to the next one.
    while (active_ && remaining_ticks_ == 0) next_part(tick * MUSIC_TICK_CLOCKS, listener);
  }
  if (active_) remaining_ticks_ -= static_cast<uint32_t>(last_tick - tick);
}

void TonePlayer::next_part(uint64_t at_clocks, SpeakerListener& listener) {
  if (pending_silent_ticks_ > 0) {
    remaining_ticks_ = pending_silent_ticks_;
    pending_silent_ticks_ = 0;
    listener.speaker(at_clocks, SILENT_DIVISOR);
    return;
  }
  if (count_ == 0) {
    active_ = false;
    listener.speaker(at_clocks, SPEAKER_OFF);
    return;
  }
  const ToneEntry entry = ring_[slot(head_)];
  head_ = static_cast<int>(slot(head_ + 1));
  --count_;
  listener.entry_taken(at_clocks / MUSIC_TICK_CLOCKS, entry);
  // Raising divisors below 36 also keeps an entry's 0 from reading as SPEAKER_OFF.
  listener.speaker(at_clocks, std::max(entry.divisor, SILENT_DIVISOR));
  remaining_ticks_ = entry.sounding_ticks;
  pending_silent_ticks_ = entry.silent_ticks;
}

}  // namespace rebote
