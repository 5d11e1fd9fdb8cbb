// The PC speaker made audible: speaker changes in timer clocks in, band-limited 16-bit samples out.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace rebote {

inline constexpr int OUTPUT_SAMPLE_RATE_HZ = 48000;
inline constexpr int MAX_VOLUME_PERCENT = 100;
inline constexpr int DEFAULT_VOLUME_PERCENT = MAX_VOLUME_PERCENT;
// Half the swing of the square at the default volume: a steady tone at about
// -12 dBFS RMS, its peaks near -10 dBFS. Lower volumes scale it down.
inline constexpr int DEFAULT_AMPLITUDE = 8231;
// Tones above this are beyond hearing and are rendered as silence.
inline constexpr int HIGHEST_AUDIBLE_HZ = 20000;
// Each edge is spread over the STEP_TAPS samples after it, from a table of
// STEP_PHASES sub-sample positions blended linearly.
inline constexpr int STEP_TAPS = 32;
inline constexpr int STEP_PHASES = 64;
// An edge's middle comes out this many samples after its exact time, so that a
// render never needs a change from beyond its own last sample.
inline constexpr double STEP_DELAY_SAMPLES = (STEP_TAPS - 1) / 2.0;
// On request the sound of a small speaker in its case: the lows roll off below
// about 120 Hz and the highs above about 4.3 kHz, 12 dB an octave each side.
inline constexpr double SPEAKER_FILTER_LOW_CORNER_HZ = 120.0;
inline constexpr double SPEAKER_FILTER_HIGH_CORNER_HZ = 4300.0;

enum class SpeakerFilter { Off, On };

// How loud the speaker is heard, and whether through the small speaker's filter.
struct SoundSettings {
  int volume_percent = DEFAULT_VOLUME_PERCENT;
  bool muted = false;
  bool speaker_filter = false;
};

// The speaker at rest sits at 0, halfway between the two levels of the square,
// and so do tones too high to hear: a tone that starts or stops adds no DC step,
// and silence is exactly 0. Time is kept in whole timer clocks; sample k lies at
// k * 1193182 / rate clocks, and each edge is placed at its exact fraction of a sample.
class SpeakerRenderer {
 public:
  SpeakerRenderer(int sample_rate_hz, int volume_percent, bool muted, SpeakerFilter filter = SpeakerFilter::Off);

  // From at_clocks on the speaker plays the square of `divisor` (0: disconnected).
  // Calls come in non-decreasing time order; one that falls before what has
  // already been rendered takes effect at the first time still open.
  void speaker(uint64_t at_clocks, uint16_t divisor);
  // The next out.size() samples. Needs every change before the time of the
  // last of them; a change at that time or later is for the next call.
  void render(std::span<int16_t> out);

  uint64_t samples_rendered() const { return samples_rendered_; }
  int amplitude() const { return amplitude_; }

 private:
  struct Change {
    uint64_t at_clocks = 0;
    uint16_t divisor = 0;
  };

  // One second-order section, direct form I, on values in output sample units.
  // A state that has died down to nothing is set to exactly 0, so a silence
  // stays exact and the arithmetic never slows down on denormal numbers.
  struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0;  // on the inputs
    double a1 = 0, a2 = 0;          // on the outputs
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x);
    // Sets the poles of a Butterworth pair at the pre-warped corner k and
    // returns the gain the zeros take.
    double butterworth_poles(double k);
  };
  static Biquad butterworth_high_pass(double corner_hz, double sample_rate_hz);
  static Biquad butterworth_low_pass(double corner_hz, double sample_rate_hz);

  void build_step_table();
  uint64_t clocks_at_sample(uint64_t sample) const;
  void run_until(uint64_t horizon_clocks);
  void apply(const Change& change);
  void edge();
  void set_level(uint64_t at_clocks, int32_t level);
  void add_step(uint64_t at_clocks, int32_t height);
  void integrate(std::span<int16_t> out);
  int16_t plain_sample() const;
  int16_t filtered_sample();
  bool audible(uint16_t divisor) const;

  uint64_t sample_rate_hz_ = OUTPUT_SAMPLE_RATE_HZ;
  int amplitude_ = DEFAULT_AMPLITUDE;
  uint16_t lowest_audible_divisor_ = 1;

  std::vector<int32_t> step_rows_;    // (STEP_PHASES + 1) rows of STEP_TAPS increments
  std::vector<int32_t> step_blends_;  // each row's difference to the next
  // Per-sample increments from the next sample to render on, in step-table
  // units of one half swing; their running sum times the amplitude is the output.
  std::vector<int32_t> increments_;
  int64_t accumulator_ = 0;
  uint64_t samples_rendered_ = 0;

  bool filtered_ = false;
  Biquad high_pass_;
  Biquad low_pass_;

  std::deque<Change> changes_;
  uint64_t processed_clocks_ = 0;  // changes and edges before this are done
  uint64_t last_change_clocks_ = 0;

  // The square in progress: level now, when it turns next, and the divisor
  // that takes over at that turn (the timer reloads its count only then).
  bool sounding_ = false;
  bool high_ = false;
  int32_t level_ = 0;  // -1, 0 or +1 half swing
  uint16_t divisor_ = 0;
  uint16_t next_divisor_ = 0;
  uint64_t next_edge_clocks_ = 0;
};

}  // namespace rebote
