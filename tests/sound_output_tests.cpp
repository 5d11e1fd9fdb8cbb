// The sound a host takes as the machine's clock moves on: the samples owed by a moment, rendered a chunk at a time.
#include <gtest/gtest.h>

#include <vector>

#include "media/sound_output.h"
#include "platform/tone_entry.h"

namespace rebote {
namespace {

TEST(SamplesBefore, EverySampleWhoseMomentLiesBeforeTheClock) {
  EXPECT_EQ(samples_before(0, OUTPUT_SAMPLE_RATE_HZ), 0u);
  EXPECT_EQ(samples_before(1, OUTPUT_SAMPLE_RATE_HZ), 1u);  // sample 0 lies at clock 0
  EXPECT_EQ(samples_before(TIMER_INPUT_HZ, OUTPUT_SAMPLE_RATE_HZ), uint64_t{OUTPUT_SAMPLE_RATE_HZ});
  EXPECT_EQ(samples_before(TIMER_INPUT_HZ + 1, OUTPUT_SAMPLE_RATE_HZ), uint64_t{OUTPUT_SAMPLE_RATE_HZ} + 1);
  EXPECT_EQ(samples_before(uint64_t{TIMER_INPUT_HZ} * 3600 * 24, 44100), uint64_t{44100} * 3600 * 24);
}

// A tone, rendered by moments in chunks, gives what one render of it all gives.
TEST(SoundOutput, RendersWhatIsOwedInChunksUpToItsLimitAndStopsWhenRefused) {
  constexpr uint16_t DIVISOR = 1193;  // about 1 kHz
  const SoundSettings sound;
  SpeakerRenderer whole(OUTPUT_SAMPLE_RATE_HZ, sound.volume_percent, sound.muted);
  whole.speaker(0, DIVISOR);
  std::vector<int16_t> expected(samples_before(TIMER_INPUT_HZ / 2, OUTPUT_SAMPLE_RATE_HZ));
  whole.render(expected);

  SoundOutput output(OUTPUT_SAMPLE_RATE_HZ, sound);
  output.speaker(0, DIVISOR);
  std::vector<int16_t> taken;
  std::vector<size_t> chunks;
  const auto take = [&](std::span<const int16_t> chunk) {
    taken.insert(taken.end(), chunk.begin(), chunk.end());
    chunks.push_back(chunk.size());
    return true;
  };
  EXPECT_TRUE(output.render_until(TIMER_INPUT_HZ / 4, NO_SAMPLE_LIMIT, take));
  EXPECT_TRUE(output.render_until(TIMER_INPUT_HZ / 4, NO_SAMPLE_LIMIT, take));  // nothing more owed
  EXPECT_TRUE(output.render_until(TIMER_INPUT_HZ / 2, NO_SAMPLE_LIMIT, take));
  EXPECT_EQ(taken, expected);
  for (const size_t size : chunks) EXPECT_LE(size, RENDER_CHUNK_SAMPLES);

  EXPECT_TRUE(output.render_until(TIMER_INPUT_HZ, expected.size() + 10, take));
  EXPECT_EQ(output.samples_rendered(), expected.size() + 10) << "none past the limit";
  int refused = 0;
  EXPECT_FALSE(output.render_until(TIMER_INPUT_HZ, NO_SAMPLE_LIMIT, [&](std::span<const int16_t>) {
    ++refused;
    return false;
  }));
  EXPECT_EQ(refused, 1);
}

}  // namespace
}  // namespace rebote
