// The speaker's sound for a host that takes it as the machine's clock moves on: the samples owed by each moment,
// rendered a chunk at a time and handed over.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "media/speaker_render.h"

namespace rebote {

inline constexpr size_t RENDER_CHUNK_SAMPLES = 4096;  // sound is rendered in pieces of at most this size
inline constexpr uint64_t NO_SAMPLE_LIMIT = std::numeric_limits<uint64_t>::max();

// The samples, at `sample_rate_hz`, whose moment lies before `clocks`.
uint64_t samples_before(uint64_t clocks, int sample_rate_hz);

class SoundOutput {
 public:
  SoundOutput(int sample_rate_hz, const SoundSettings& sound);

  // Renders the samples owed before `clocks`, none from sample `end_sample` on, and hands them to
  // `take(std::span<const int16_t>)` a chunk at a time; false as soon as `take` returns false.
  template <typename Take>
  bool render_until(uint64_t clocks, uint64_t end_sample, Take&& take) {
    const uint64_t wanted = std::min(samples_before(clocks, sample_rate_hz_), end_sample);
    while (renderer_.samples_rendered() < wanted) {
      const uint64_t count = std::min<uint64_t>(RENDER_CHUNK_SAMPLES, wanted - renderer_.samples_rendered());
      const std::span<int16_t> chunk(chunk_.data(), static_cast<size_t>(count));
      renderer_.render(chunk);
      if (!take(std::span<const int16_t>(chunk))) return false;
    }
    return true;
  }
  // From `at_clocks` on the speaker plays the square of `divisor` (0: off); the samples before are rendered first.
  void speaker(uint64_t at_clocks, uint16_t divisor) { renderer_.speaker(at_clocks, divisor); }
  uint64_t samples_rendered() const { return renderer_.samples_rendered(); }

 private:
  int sample_rate_hz_;
  SpeakerRenderer renderer_;
  std::array<int16_t, RENDER_CHUNK_SAMPLES> chunk_{};
};

}  // namespace rebote
