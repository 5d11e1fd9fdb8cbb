// The speaker's sound for a host that takes it as the machine's clock moves on: the samples owed by each moment,
// rendered a chunk at a time and handed over.
#include "media/sound_output.h"

#include "platform/tone_entry.h"

namespace rebote {

uint64_t samples_before(uint64_t clocks, int sample_rate_hz) {
  const auto rate = static_cast<uint64_t>(sample_rate_hz);
  return (clocks * rate + TIMER_INPUT_HZ - 1) / TIMER_INPUT_HZ;
}

SoundOutput::SoundOutput(int sample_rate_hz, const SoundSettings& sound)
    : sample_rate_hz_(sample_rate_hz),
      renderer_(sample_rate_hz, sound.volume_percent, sound.muted,
                sound.speaker_filter ? SpeakerFilter::On : SpeakerFilter::Off) {}

}  // namespace rebote
