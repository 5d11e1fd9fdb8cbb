// Tests of the speaker's sound measured on rendered samples: pitch, aliasing, level, silence, clicks,
// and the small-speaker filter's response, headroom and silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "media/speaker_render.h"
#include "platform/tone_entry.h"

namespace rebote {
namespace {

constexpr int RATE = OUTPUT_SAMPLE_RATE_HZ;
constexpr double FULL_SCALE = 32768.0;
constexpr uint64_t MUSIC_TICK = MUSIC_TICK_CLOCKS;

struct Change {
  uint64_t at_clocks;
  uint16_t divisor;
};

std::vector<int16_t> render(const std::vector<Change>& changes, size_t samples, int volume = DEFAULT_VOLUME_PERCENT,
                            bool muted = false, SpeakerFilter filter = SpeakerFilter::Off) {
  SpeakerRenderer renderer(RATE, volume, muted, filter);
  for (const Change& change : changes) renderer.speaker(change.at_clocks, change.divisor);
  std::vector<int16_t> out(samples);
  renderer.render(out);
  return out;
}

std::vector<int16_t> steady_tone(uint16_t divisor, size_t samples, int volume = DEFAULT_VOLUME_PERCENT) {
  return render({{0, divisor}}, samples, volume);
}

// The tune's way of playing: each note sounds, then 36 for its silent part.
std::vector<Change> notes(const std::vector<uint16_t>& divisors, uint64_t sounding_ticks, uint64_t silent_ticks) {
  std::vector<Change> changes;
  uint64_t tick = 1;
  for (const uint16_t divisor : divisors) {
    changes.push_back({tick * MUSIC_TICK, divisor});
    tick += sounding_ticks;
    changes.push_back({tick * MUSIC_TICK, SILENT_DIVISOR});
    tick += silent_ticks;
  }
  changes.push_back({tick * MUSIC_TICK, 0});
  return changes;
}

double rms_dbfs(std::span<const int16_t> samples) {
  double sum = 0;
  for (const int16_t s : samples) sum += static_cast<double>(s) * s;
  return 10.0 * std::log10(sum / static_cast<double>(samples.size()) / (FULL_SCALE * FULL_SCALE));
}

// The peak between samples too, from a 4x windowed-sinc interpolation.
double true_peak_dbfs(std::span<const int16_t> samples) {
  constexpr int HALF = 24;
  double peak = 0;
  for (size_t i = HALF; i + HALF < samples.size(); ++i) {
    for (int quarter = 0; quarter < 4; ++quarter) {
      const double t = quarter / 4.0;
      double value = 0;
      for (int k = -HALF + 1; k <= HALF; ++k) {
        const double x = k - t;
        const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / HALF);
        value += samples[i + static_cast<size_t>(k)] * sinc * window;
      }
      peak = std::max(peak, std::abs(value));
    }
  }
  return 20.0 * std::log10(peak / FULL_SCALE);
}

// Frequency from the first and last rising zero crossings, placed between
// samples; the tone's start is left out.
double measured_hz(std::span<const int16_t> samples) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (size_t i = 2 * STEP_TAPS; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const double t = static_cast<double>(i - 1) + static_cast<double>(samples[i - 1]) / (samples[i - 1] - samples[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return (crossings - 1) * RATE / (last - first);
}

void fft(std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
    for (size_t start = 0; start < n; start += length) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> a = x[start + k];
        const std::complex<double> b = x[start + k + length / 2] * w;
        x[start + k] = a + b;
        x[start + k + length / 2] = a - b;
        w *= turn;
      }
    }
  }
}

// Energy in 20 Hz..20 kHz away from the square's harmonics, against the fundamental, in dB.
double alias_db(uint16_t divisor) {
  constexpr size_t N = size_t{1} << 16;
  constexpr size_t SKIP = 4800;
  constexpr int GUARD_BINS = 8;
  const std::vector<int16_t> samples = steady_tone(divisor, SKIP + N);
  std::vector<std::complex<double>> x(N);
  for (size_t i = 0; i < N; ++i) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / N;
    const double window =
        0.35875 - 0.48829 * std::cos(phase) + 0.14128 * std::cos(2 * phase) - 0.01168 * std::cos(3 * phase);
    x[i] = samples[SKIP + i] * window;
  }
  fft(x);
  const double bin_hz = static_cast<double>(RATE) / N;
  const double f0 = static_cast<double>(TIMER_INPUT_HZ) / divisor;
  std::vector<bool> harmonic(N / 2 + 1, false);
  for (double f = f0; f < RATE / 2.0; f += f0) {
    const auto centre = static_cast<long>(std::lround(f / bin_hz));
    for (long k = centre - GUARD_BINS; k <= centre + GUARD_BINS; ++k) {
      if (k >= 0 && k <= static_cast<long>(N / 2)) harmonic[static_cast<size_t>(k)] = true;
    }
  }
  double fundamental = 0;
  double alias = 0;
  const auto f0_bin = static_cast<long>(std::lround(f0 / bin_hz));
  for (size_t k = 0; k <= N / 2; ++k) {
    const double power = std::norm(x[k]);
    const double f = static_cast<double>(k) * bin_hz;
    if (std::labs(static_cast<long>(k) - f0_bin) <= GUARD_BINS) fundamental += power;
    if (!harmonic[k] && f >= 20.0 && f <= 20000.0) alias += power;
  }
  return 10.0 * std::log10(alias / fundamental);
}

bool all_zero(std::span<const int16_t> samples) {
  return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

size_t sample_at(uint64_t clocks) { return static_cast<size_t>(clocks * RATE / TIMER_INPUT_HZ); }

TEST(SpeakerRenderTest, PitchIsTheTimerInputOverTheDivisor) {
  for (const uint16_t divisor : {11932, 9642, 2712, 1129, 677, 239, 119, 61}) {
    const std::vector<int16_t> samples = steady_tone(divisor, RATE);
    const double expected = static_cast<double>(TIMER_INPUT_HZ) / divisor;
    EXPECT_NEAR(measured_hz(samples) / expected, 1.0, 0.0002) << "divisor " << divisor;
  }
}

TEST(SpeakerRenderTest, AliasesLieSeventyDecibelsBelowTheTone) {
  // 100 Hz, 300 Hz, 1 kHz, 1.76 kHz, 3 kHz, 5 kHz, 7 kHz, 10 kHz.
  for (const uint16_t divisor : {11932, 3977, 1193, 677, 398, 239, 170, 119}) {
    EXPECT_LT(alias_db(divisor), -70.0) << "divisor " << divisor;
  }
}

TEST(SpeakerRenderTest, ToneTooHighToHearAndRestsAreExactSilence) {
  EXPECT_TRUE(all_zero(steady_tone(SILENT_DIVISOR, RATE)));
  EXPECT_TRUE(all_zero(steady_tone(59, RATE)));  // 20.2 kHz
  EXPECT_TRUE(all_zero(steady_tone(1, RATE)));
  EXPECT_TRUE(all_zero(render({{0, 36}, {5000, 0}, {9000, 40}, {30000, 36}, {90000, 0}}, RATE)));
  // After a tone, once the last edge has died away, the output is 0 again.
  const std::vector<int16_t> samples = render(notes({1129, 677, 9642}, 48, 300), 2 * RATE);
  const uint64_t end_of_last_note = (1 + 48 + 300 + 48 + 300 + 48) * MUSIC_TICK;
  const size_t quiet_from = sample_at(end_of_last_note + 9642) + STEP_TAPS + 1;
  EXPECT_FALSE(all_zero(std::span(samples).first(quiet_from)));
  EXPECT_TRUE(all_zero(std::span(samples).subspan(quiet_from)));
}

// The loudest volume is the default; high tones lose their upper harmonics
// and so some RMS, but never come near full scale.
TEST(SpeakerRenderTest, DefaultLevelIsAboutMinusTwelveWithHeadroom) {
  for (const uint16_t divisor : {11932, 1129, 119, 60}) {
    const std::vector<int16_t> samples = steady_tone(divisor, RATE / 4);
    const std::span<const int16_t> steady = std::span(samples).subspan(100);
    if (divisor > 1000) {
      EXPECT_NEAR(rms_dbfs(steady), -12.0, 0.3) << divisor;
    }
    EXPECT_GT(rms_dbfs(steady), -13.5) << divisor;
    EXPECT_LT(true_peak_dbfs(steady), -9.0) << divisor;
  }
}

TEST(SpeakerRenderTest, VolumeScalesTheLevelAndMuteSilences) {
  const std::vector<Change> tone = {{0, 1129}};
  const std::vector<int16_t> half = render(tone, 4800, MAX_VOLUME_PERCENT / 2);
  const std::vector<int16_t> full = render(tone, 4800, MAX_VOLUME_PERCENT);
  EXPECT_NEAR(rms_dbfs(full) - rms_dbfs(half), 20 * std::log10(2.0), 0.05);
  EXPECT_TRUE(all_zero(render(tone, 4800, 0)));
  EXPECT_TRUE(all_zero(render(tone, 4800, DEFAULT_VOLUME_PERCENT, true)));
}

// An edge at clock c is centred on sample c * rate / 1193182 plus the fixed delay.
TEST(SpeakerRenderTest, ToneStartsAtItsExactTimeBehindAFixedDelay) {
  for (const uint64_t start : {uint64_t{100000}, uint64_t{123457}, uint64_t{2048 * 777}}) {
    const std::vector<int16_t> samples = render({{start, 11932}}, sample_at(start) + 200);
    const int half = SpeakerRenderer(RATE, DEFAULT_VOLUME_PERCENT, false).amplitude() / 2;
    size_t i = 1;
    while (samples[i] < half) ++i;
    const double crossing =
        static_cast<double>(i - 1) + static_cast<double>(half - samples[i - 1]) / (samples[i] - samples[i - 1]);
    const double expected = static_cast<double>(start) * RATE / TIMER_INPUT_HZ + STEP_DELAY_SAMPLES;
    EXPECT_NEAR(crossing, expected, 0.05) << "start " << start;
  }
}

// Starting and stopping never steps harder than the tone itself does, nor puts
// more energy into a millisecond, and leaves no DC: the slow average of a run
// of short notes stays near 0.
TEST(SpeakerRenderTest, NotesStartAndStopWithoutClicksOrThumps) {
  auto largest_step = [](std::span<const int16_t> s) {
    int largest = 0;
    for (size_t i = 1; i < s.size(); ++i) largest = std::max(largest, std::abs(s[i] - s[i - 1]));
    return largest;
  };
  auto largest_millisecond_energy = [](std::span<const int16_t> s) {
    constexpr size_t WINDOW = RATE / 1000;
    double largest = 0;
    for (size_t start = 0; start + WINDOW <= s.size(); start += WINDOW / 4) {
      double energy = 0;
      for (size_t i = start; i < start + WINDOW; ++i) energy += static_cast<double>(s[i]) * s[i];
      largest = std::max(largest, energy);
    }
    return largest;
  };
  auto largest_slow_average = [](std::span<const int16_t> s) {
    constexpr size_t WINDOW = RATE / 25;  // 40 ms: what is left below 25 Hz
    double sum = 0;
    double largest = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      sum += s[i];
      if (i >= WINDOW) sum -= s[i - WINDOW];
      if (i >= WINDOW) largest = std::max(largest, std::abs(sum) / WINDOW);
    }
    return largest;
  };
  const int amplitude = SpeakerRenderer(RATE, DEFAULT_VOLUME_PERCENT, false).amplitude();
  for (const uint16_t divisor : {1129, 677, 282}) {
    const std::vector<int16_t> steady = steady_tone(divisor, RATE / 10);
    const std::vector<int16_t> tune = render(notes(std::vector<uint16_t>(12, divisor), 48, 6), RATE);
    const std::vector<int16_t> from_off = render({{5000, divisor}, {77777, 0}}, RATE / 10);
    const int tone_step = largest_step(std::span(steady).subspan(100));
    const double tone_energy = largest_millisecond_energy(std::span(steady).subspan(100));
    for (const std::vector<int16_t>* burst : {&tune, &from_off}) {
      EXPECT_LE(largest_step(*burst), tone_step * 1.02) << divisor;
      EXPECT_LE(largest_millisecond_energy(*burst), tone_energy * 1.05) << divisor;
    }
    EXPECT_LT(largest_slow_average(tune), 0.05 * amplitude) << divisor;
  }
}

// A new divisor while a tone plays takes over at the square's next turn, as
// the timer reloads its count then: no short or stretched pulse at the change.
TEST(SpeakerRenderTest, LegatoChangeTakesOverAtTheNextTurn) {
  constexpr uint64_t START = 20000;
  constexpr uint64_t CHANGE = START + 300;  // inside the first half period of 1129
  const std::vector<int16_t> samples = render({{START, 1129}, {CHANGE, 677}}, 4000);
  std::vector<double> crossings;
  for (size_t i = sample_at(START) + STEP_TAPS; i < samples.size(); ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) {
      crossings.push_back(static_cast<double>(i - 1) +
                          static_cast<double>(samples[i - 1]) / (samples[i - 1] - samples[i]));
    }
  }
  ASSERT_GT(crossings.size(), 10u);
  EXPECT_NEAR(crossings[0], static_cast<double>(START + 565) * RATE / TIMER_INPUT_HZ + STEP_DELAY_SAMPLES, 0.1);
  const double half_period = 677.0 / 2 * RATE / TIMER_INPUT_HZ;
  for (size_t i = 1; i < crossings.size(); ++i) {
    EXPECT_NEAR(crossings[i] - crossings[i - 1], half_period, 0.02 * half_period) << "crossing " << i;
  }
}

class SpeakerRenderChunkTest : public testing::TestWithParam<SpeakerFilter> {};

TEST_P(SpeakerRenderChunkTest, OutputIsTheSameWhateverTheChunkSizes) {
  const SpeakerFilter filter = GetParam();
  std::vector<Change> changes = notes({1129, 677, 9642, 282, 119, 2712}, 48, 6);
  const uint64_t later = changes.back().at_clocks + 1000;
  for (const Change c : {Change{later, 1129}, Change{later + 700, 1500}, Change{later + 9000, 36},
                         Change{later + 9001, 11000}, Change{later + 40000, 0}}) {
    changes.push_back(c);
  }
  const size_t total = sample_at(later + 50000);
  const std::vector<int16_t> whole = render(changes, total, DEFAULT_VOLUME_PERCENT, false, filter);
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{256}, size_t{4096}}) {
    // Each change arrives only just before the chunk that needs it: the one
    // whose last sample lies after it.
    SpeakerRenderer renderer(RATE, DEFAULT_VOLUME_PERCENT, false, filter);
    std::vector<int16_t> pieces(total);
    size_t next = 0;
    for (size_t done = 0; done < total; done += chunk) {
      const size_t count = std::min(chunk, total - done);
      const uint64_t last_sample_clocks = (done + count - 1) * TIMER_INPUT_HZ / RATE;
      while (next < changes.size() && changes[next].at_clocks <= last_sample_clocks) {
        renderer.speaker(changes[next].at_clocks, changes[next].divisor);
        ++next;
      }
      renderer.render(std::span(pieces).subspan(done, count));
    }
    EXPECT_EQ(renderer.samples_rendered(), total);
    EXPECT_TRUE(pieces == whole) << "chunks of " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(FilterOffAndOn, SpeakerRenderChunkTest, testing::Values(SpeakerFilter::Off, SpeakerFilter::On),
                         [](const testing::TestParamInfo<SpeakerFilter>& info) {
                           return info.param == SpeakerFilter::On ? "Filtered" : "Plain";
                         });

TEST(SpeakerRenderTest, LateChangesTakeEffectAtOnceAndLeaveNoResidue) {
  SpeakerRenderer renderer(RATE, DEFAULT_VOLUME_PERCENT, false);
  std::vector<int16_t> out(2000);
  renderer.render(out);
  renderer.speaker(0, 1129);  // long past
  renderer.render(out);
  EXPECT_FALSE(all_zero(std::span(out).subspan(STEP_TAPS)));
  renderer.speaker(1000, 0);  // past again: the tone stops at the first open time
  renderer.render(out);
  EXPECT_TRUE(all_zero(std::span(out).subspan(STEP_TAPS)));
}

// The filter's gain at a tone's fundamental: the filtered tone against the
// plain one, each correlated with the fundamental under a Blackman-Harris window.
double filter_gain_db(uint16_t divisor) {
  constexpr size_t SKIP = RATE / 4;  // the filters have settled long before
  constexpr size_t N = RATE;
  const double f0 = static_cast<double>(TIMER_INPUT_HZ) / divisor;
  auto fundamental = [&](SpeakerFilter filter) {
    const std::vector<int16_t> samples = render({{0, divisor}}, SKIP + N, DEFAULT_VOLUME_PERCENT, false, filter);
    std::complex<double> sum = 0;
    for (size_t i = 0; i < N; ++i) {
      const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / N;
      const double window =
          0.35875 - 0.48829 * std::cos(phase) + 0.14128 * std::cos(2 * phase) - 0.01168 * std::cos(3 * phase);
      sum += samples[SKIP + i] * window * std::polar(1.0, -2.0 * std::numbers::pi * f0 * static_cast<double>(i) / RATE);
    }
    return std::abs(sum);
  };
  return 20.0 * std::log10(fundamental(SpeakerFilter::On) / fundamental(SpeakerFilter::Off));
}

struct FilterCase {
  uint16_t divisor;
  double lowest_db;
  double highest_db;
};

TEST(SpeakerFilterTest, RollsOffBelowAHundredAndTwentyHertzAndAboveFourPointThreeKilohertz) {
  const FilterCase cases[] = {
      {39773, -99.0, -20.0},  // 30 Hz: two octaves below the low corner
      {9943, -3.5, -2.5},     // 120 Hz: the low corner
      {2386, -0.5, 0.5},      // 500 Hz
      {1193, -0.5, 0.5},      // 1 kHz
      {597, -0.5, 0.5},       // 2 kHz
      {277, -3.5, -2.5},      // 4.31 kHz: the high corner
      {99, -99.0, -18.0},     // 12 kHz: beyond the speaker
  };
  for (const FilterCase& c : cases) {
    const double gain = filter_gain_db(c.divisor);
    EXPECT_GE(gain, c.lowest_db) << "divisor " << c.divisor;
    EXPECT_LE(gain, c.highest_db) << "divisor " << c.divisor;
  }
}

// A low tone turns each edge into a spike twice the square's half swing, and
// the high-pass swings back past 0 after it, most of all near 160 Hz where the
// next edge meets that swing: still clear of full scale.
TEST(SpeakerFilterTest, TruePeaksStayBelowMinusOneDecibelAtTheDefaultVolume) {
  for (const uint16_t divisor : {65535, 39773, 19886, 9943, 7324, 2712, 1129, 277, 119, 60}) {
    const std::vector<int16_t> samples =
        render({{0, divisor}}, RATE / 5, DEFAULT_VOLUME_PERCENT, false, SpeakerFilter::On);
    EXPECT_LT(true_peak_dbfs(samples), -1.0) << "divisor " << divisor;
  }
  const std::vector<int16_t> tune =
      render(notes({9642, 1129, 19886, 277, 4000}, 9, 1), RATE, DEFAULT_VOLUME_PERCENT, false, SpeakerFilter::On);
  EXPECT_LT(true_peak_dbfs(tune), -1.0);
}

// When a note ends the filter's ringing dies down to exactly 0 within a tenth
// of a second and leaves nothing behind: the same note a second later comes
// out sample for sample the same as the first.
TEST(SpeakerFilterTest, TailDiesToExactSilenceAndLeavesNoState) {
  constexpr uint64_t NOTE_CLOCKS = TIMER_INPUT_HZ / 10;
  constexpr uint64_t SECOND_CLOCKS = TIMER_INPUT_HZ;
  for (const uint16_t divisor : {11932, 1129, 119}) {
    const std::vector<int16_t> samples =
        render({{0, divisor}, {NOTE_CLOCKS, 0}, {SECOND_CLOCKS, divisor}, {SECOND_CLOCKS + NOTE_CLOCKS, 0}}, 2 * RATE,
               DEFAULT_VOLUME_PERCENT, false, SpeakerFilter::On);
    const std::span<const int16_t> all(samples);
    const size_t quiet_from = sample_at(2 * NOTE_CLOCKS);
    EXPECT_FALSE(all_zero(all.first(sample_at(NOTE_CLOCKS))));
    EXPECT_TRUE(all_zero(all.subspan(quiet_from, RATE - quiet_from))) << "divisor " << divisor;
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + RATE, all.begin() + RATE)) << "divisor " << divisor;
  }
  EXPECT_TRUE(all_zero(
      render({{0, SILENT_DIVISOR}, {5000, 59}, {9000, 0}}, RATE, DEFAULT_VOLUME_PERCENT, false, SpeakerFilter::On)));
}

}  // namespace
}  // namespace rebote

namespace rebote {
namespace {

// A square of an odd divisor is high for the larger half and low for the smaller (d = 2k+1: k+1 clocks up,
// k down), as the timer's square-wave mode counts: a steady level of amplitude / d above the middle.
TEST(SpeakerRenderTest, AnOddDivisorIsHighForTheLargerHalf) {
  for (const uint16_t divisor : {uint16_t{61}, uint16_t{121}}) {
    SpeakerRenderer renderer(RATE, DEFAULT_VOLUME_PERCENT, false, SpeakerFilter::Off);
    renderer.speaker(0, divisor);
    std::vector<int16_t> out(static_cast<size_t>(RATE) * 4);
    renderer.render(out);
    double sum = 0;
    for (const int16_t sample : out) sum += sample;
    const double expected = static_cast<double>(renderer.amplitude()) / divisor;
    EXPECT_NEAR(sum / static_cast<double>(out.size()), expected, expected * 0.2) << "divisor " << divisor;
  }
}

}  // namespace
}  // namespace rebote
