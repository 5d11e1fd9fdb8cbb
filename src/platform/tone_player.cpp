// The tone queue and the timer-driven player that plays it on the speaker.
#include "platform/tone_player.h"

#include <algorithm>

namespace rebote {

void TonePlayer::queue(const ToneEntry& entry, uint64_t now_clocks, SpeakerListener& listener) {
  ring_[(head_ + count_) % TONE_QUEUE_CAPACITY] = entry;
  ++count_;
  if (active_) return;
  active_ = true;
  remaining_ticks_ = 1;
  pending_silent_ticks_ = 0;
  listener.speaker(now_clocks, SILENT_DIVISOR);
}

void TonePlayer::music_ticks(uint32_t ticks, uint64_t at_clocks, SpeakerListener& listener) {
  if (!active_) return;
  remaining_ticks_ -= std::min(remaining_ticks_, ticks);
  // A part of no length at all passes straight on to the next one.
  while (active_ && remaining_ticks_ == 0) next_part(at_clocks, listener);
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
  const ToneEntry entry = ring_[head_];
  head_ = (head_ + 1) % TONE_QUEUE_CAPACITY;
  --count_;
  listener.entry_taken(at_clocks / MUSIC_TICK_CLOCKS, entry);
  listener.speaker(at_clocks, std::max(entry.divisor, SILENT_DIVISOR));
  remaining_ticks_ = entry.sounding_ticks;
  pending_silent_ticks_ = entry.silent_ticks;
}

}  // namespace rebote
