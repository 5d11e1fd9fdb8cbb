// Band-limited rendering of the speaker's square wave from a windowed-sinc step table,
// and the optional filter that makes it sound like a small speaker in its case.
#include "media/speaker_render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/tone_entry.h"

namespace rebote {
namespace {

// The step is the running integral of a Kaiser-windowed sinc STEP_TAPS - 1
// samples wide; its middle comes STEP_DELAY_SAMPLES after the edge's time.
constexpr double STEP_HALF_WIDTH_SAMPLES = STEP_DELAY_SAMPLES;
// At 48 kHz: flat to 18 kHz, 80 dB down from 26 kHz on, so what folds back lands above 20 kHz.
constexpr double STEP_CUTOFF_PER_RATE = 22000.0 / 48000.0;
constexpr double KAISER_BETA = 7.9;  // about 80 dB down in the stop band
constexpr int STEP_ONE_BITS = 20;    // a whole step in table units
constexpr int64_t STEP_ONE = int64_t{1} << STEP_ONE_BITS;
constexpr int PHASE_BITS = 6;
static_assert((1 << PHASE_BITS) == STEP_PHASES);
constexpr int BLEND_BITS = 16;          // between two neighbouring phases
constexpr int SUBSTEPS_PER_PHASE = 16;  // integration grid of the table
constexpr size_t RENDER_BLOCK_SAMPLES = 1024;
// A block's samples and the taps that reach past its end.
constexpr size_t INCREMENT_WINDOW_SIZE = RENDER_BLOCK_SAMPLES + STEP_TAPS + 1;
// Second-order Butterworth sections: flat passband, no peak at the corner.
constexpr double BUTTERWORTH_Q = std::numbers::sqrt2 / 2.0;
// At low rates a corner stays below this part of the rate, short of the top.
constexpr double MAX_CORNER_PER_RATE = 0.45;
// A filter state smaller than this (in output steps) has died away: it becomes 0.
constexpr double FILTER_FLUSH_LEVEL = 1e-9;

double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 64 && term > 1e-17 * sum; ++k) {
    const double half = x / (2.0 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

// The windowed sinc at t samples from its centre (not yet scaled to a unit
// step); cutoff as a fraction of the rate.
double impulse(double t, double cutoff) {
  const double edge = t / STEP_HALF_WIDTH_SAMPLES;
  if (std::abs(edge) >= 1.0) return 0.0;
  const double window = bessel_i0(KAISER_BETA * std::sqrt(1.0 - edge * edge));
  const double arg = 2.0 * cutoff * t;
  const double sinc = arg == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
  return 2.0 * cutoff * sinc * window;
}

// The step rising from 0 to 1 across the impulse's width, sampled every
// 1 / (STEP_PHASES * SUBSTEPS_PER_PHASE) sample from its start.
std::vector<double> integrated_step(double cutoff) {
  const int points = (STEP_TAPS - 1) * STEP_PHASES * SUBSTEPS_PER_PHASE;
  const double dt = 1.0 / (STEP_PHASES * SUBSTEPS_PER_PHASE);
  std::vector<double> step(static_cast<size_t>(points) + 1, 0.0);
  double previous = impulse(-STEP_HALF_WIDTH_SAMPLES, cutoff);
  for (int i = 1; i <= points; ++i) {
    const double current = impulse(-STEP_HALF_WIDTH_SAMPLES + i * dt, cutoff);
    step[static_cast<size_t>(i)] = step[static_cast<size_t>(i) - 1] + 0.5 * (previous + current) * dt;
    previous = current;
  }
  const double total = step.back();
  for (double& value : step) value /= total;
  return step;
}

// The step's value at a point of the table's grid, counted from its start.
double step_at(const std::vector<double>& step, int grid_index) {
  if (grid_index <= 0) return 0.0;
  if (static_cast<size_t>(grid_index) >= step.size()) return 1.0;
  return step[static_cast<size_t>(grid_index)];
}

// The analogue corner that the bilinear transform maps onto corner_hz.
double prewarped_corner(double corner_hz, double sample_rate_hz) {
  return std::tan(std::numbers::pi * std::min(corner_hz, MAX_CORNER_PER_RATE * sample_rate_hz) / sample_rate_hz);
}

}  // namespace

SpeakerRenderer::SpeakerRenderer(int sample_rate_hz, int volume_percent, bool muted, SpeakerFilter filter)
    : sample_rate_hz_(static_cast<uint64_t>(std::max(sample_rate_hz, 1))),
      increments_(INCREMENT_WINDOW_SIZE, 0),
      filtered_(filter == SpeakerFilter::On) {
  const int volume = std::clamp(volume_percent, 0, MAX_VOLUME_PERCENT);
  amplitude_ = muted ? 0 : (DEFAULT_AMPLITUDE * volume + DEFAULT_VOLUME_PERCENT / 2) / DEFAULT_VOLUME_PERCENT;
  // At other rates the limit moves with the rate, below the step's cutoff.
  const uint64_t highest_hz =
      std::clamp<uint64_t>(sample_rate_hz_ * HIGHEST_AUDIBLE_HZ / OUTPUT_SAMPLE_RATE_HZ, 1, HIGHEST_AUDIBLE_HZ);
  const uint64_t lowest_divisor = (TIMER_INPUT_HZ + highest_hz - 1) / highest_hz;
  lowest_audible_divisor_ = static_cast<uint16_t>(std::min<uint64_t>(lowest_divisor, UINT16_MAX));
  build_step_table();
  const auto rate = static_cast<double>(sample_rate_hz_);
  high_pass_ = butterworth_high_pass(SPEAKER_FILTER_LOW_CORNER_HZ, rate);
  low_pass_ = butterworth_low_pass(SPEAKER_FILTER_HIGH_CORNER_HZ, rate);
}

// Both sections come from the analogue prototype through the bilinear
// transform, the corner pre-warped so that it lands where it is asked for.
SpeakerRenderer::Biquad SpeakerRenderer::butterworth_high_pass(double corner_hz, double sample_rate_hz) {
  Biquad section;
  const double gain = section.butterworth_poles(prewarped_corner(corner_hz, sample_rate_hz));
  section.b0 = gain;
  section.b1 = -2.0 * gain;
  section.b2 = gain;
  return section;
}

SpeakerRenderer::Biquad SpeakerRenderer::butterworth_low_pass(double corner_hz, double sample_rate_hz) {
  Biquad section;
  const double k = prewarped_corner(corner_hz, sample_rate_hz);
  const double gain = k * k * section.butterworth_poles(k);
  section.b0 = gain;
  section.b1 = 2.0 * gain;
  section.b2 = gain;
  return section;
}

double SpeakerRenderer::Biquad::butterworth_poles(double k) {
  const double norm = 1.0 / (1.0 + k / BUTTERWORTH_Q + k * k);
  a1 = 2.0 * (k * k - 1.0) * norm;
  a2 = (1.0 - k / BUTTERWORTH_Q + k * k) * norm;
  return norm;
}

double SpeakerRenderer::Biquad::run(double x) {
  const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  if (std::abs(y1) < FILTER_FLUSH_LEVEL && std::abs(y2) < FILTER_FLUSH_LEVEL) {
    y1 = 0.0;
    y2 = 0.0;
  }
  return y1;
}

// Row p holds the per-sample increments of a unit step that falls p / STEP_PHASES
// of a sample after a sample point; tap j lands on the (j + 1)-th sample after it.
// Beside each row lies its difference to the next, for blending.
void SpeakerRenderer::build_step_table() {
  const std::vector<double> step = integrated_step(STEP_CUTOFF_PER_RATE);
  step_rows_.assign(static_cast<size_t>(STEP_PHASES + 1) * STEP_TAPS, 0);
  for (int phase = 0; phase <= STEP_PHASES; ++phase) {
    int32_t* row = &step_rows_[static_cast<size_t>(phase) * STEP_TAPS];
    int64_t sum = 0;
    for (int tap = 0; tap < STEP_TAPS; ++tap) {
      const int grid = ((tap + 1) * STEP_PHASES - phase) * SUBSTEPS_PER_PHASE;
      const double increment = step_at(step, grid) - step_at(step, grid - STEP_PHASES * SUBSTEPS_PER_PHASE);
      row[tap] = static_cast<int32_t>(std::llround(increment * static_cast<double>(STEP_ONE)));
      sum += row[tap];
    }
    row[STEP_TAPS / 2] += static_cast<int32_t>(STEP_ONE - sum);
  }
  step_blends_.assign(static_cast<size_t>(STEP_PHASES) * STEP_TAPS, 0);
  for (size_t i = 0; i < step_blends_.size(); ++i) step_blends_[i] = step_rows_[i + STEP_TAPS] - step_rows_[i];
}

uint64_t SpeakerRenderer::clocks_at_sample(uint64_t sample) const {
  return (sample * TIMER_INPUT_HZ + sample_rate_hz_ - 1) / sample_rate_hz_;
}

bool SpeakerRenderer::audible(uint16_t divisor) const { return divisor >= lowest_audible_divisor_; }

void SpeakerRenderer::speaker(uint64_t at_clocks, uint16_t divisor) {
  const uint64_t at = std::max({at_clocks, processed_clocks_, last_change_clocks_});
  last_change_clocks_ = at;
  changes_.push_back(Change{at, divisor});
}

void SpeakerRenderer::render(std::span<int16_t> out) {
  while (!out.empty()) {
    const size_t count = std::min(out.size(), RENDER_BLOCK_SAMPLES);
    run_until(clocks_at_sample(samples_rendered_ + count - 1));
    integrate(out.first(count));
    out = out.subspan(count);
  }
}

// Plays the changes and the square's own edges that fall before the horizon:
// those before the last sample to render are all that can reach it.
void SpeakerRenderer::run_until(uint64_t horizon_clocks) {
  constexpr uint64_t NEVER = std::numeric_limits<uint64_t>::max();
  for (;;) {
    const uint64_t edge_at = sounding_ ? next_edge_clocks_ : NEVER;
    const uint64_t change_at = changes_.empty() ? NEVER : changes_.front().at_clocks;
    if (std::min(edge_at, change_at) >= horizon_clocks) break;
    if (edge_at <= change_at) {
      edge();
    } else {
      apply(changes_.front());
      changes_.pop_front();
    }
  }
  processed_clocks_ = std::max(processed_clocks_, horizon_clocks);
}

// Switching off is at once; a new count while a tone plays waits for the
// tone's next turn; a tone from silence starts on its high half.
void SpeakerRenderer::apply(const Change& change) {
  if (change.divisor == 0) {
    sounding_ = false;
    set_level(change.at_clocks, 0);
    return;
  }
  if (sounding_) {
    next_divisor_ = change.divisor;
    return;
  }
  if (!audible(change.divisor)) return;
  sounding_ = true;
  high_ = true;
  divisor_ = change.divisor;
  next_divisor_ = change.divisor;
  set_level(change.at_clocks, 1);
  next_edge_clocks_ = change.at_clocks + (divisor_ + 1u) / 2u;
}

// The timer's output turns; the count written last takes over here.
void SpeakerRenderer::edge() {
  const uint64_t at = next_edge_clocks_;
  divisor_ = next_divisor_;
  if (!audible(divisor_)) {
    sounding_ = false;
    set_level(at, 0);
    return;
  }
  high_ = !high_;
  set_level(at, high_ ? 1 : -1);
  next_edge_clocks_ = at + (high_ ? (divisor_ + 1u) / 2u : divisor_ / 2u);
}

void SpeakerRenderer::set_level(uint64_t at_clocks, int32_t level) {
  const int32_t height = level - level_;
  level_ = level;
  if (height != 0 && amplitude_ != 0) add_step(at_clocks, height);
}

// Spreads a step of `height` half swings at its exact time over the next STEP_TAPS samples,
// blending the two nearest phases; the increments always add up to the whole step.
void SpeakerRenderer::add_step(uint64_t at_clocks, int32_t height) {
  const uint64_t scaled = at_clocks * sample_rate_hz_;
  uint64_t sample = scaled / TIMER_INPUT_HZ;
  uint64_t fraction = ((scaled % TIMER_INPUT_HZ) << (PHASE_BITS + BLEND_BITS)) / TIMER_INPUT_HZ;
  if (sample + 1 < samples_rendered_) {
    sample = samples_rendered_ - 1;
    fraction = 0;
  }
  const size_t phase = static_cast<size_t>(fraction >> BLEND_BITS);
  const auto blend = static_cast<int32_t>(fraction & ((1u << BLEND_BITS) - 1));
  const int32_t* row = &step_rows_[phase * STEP_TAPS];
  const int32_t* difference = &step_blends_[phase * STEP_TAPS];
  int32_t taps[STEP_TAPS];
  int32_t sum = 0;
  for (int tap = 0; tap < STEP_TAPS; ++tap) {
    taps[tap] = row[tap] + ((difference[tap] * blend) >> BLEND_BITS);
    sum += taps[tap];
  }
  taps[STEP_TAPS / 2] += static_cast<int32_t>(STEP_ONE) - sum;
  int32_t* window = &increments_[sample + 1 - samples_rendered_];
  for (int tap = 0; tap < STEP_TAPS; ++tap) window[tap] += height * taps[tap];
}

// Sums the block's increments into samples and moves the taps beyond it to the front.
void SpeakerRenderer::integrate(std::span<int16_t> out) {
  for (size_t i = 0; i < out.size(); ++i) {
    accumulator_ += increments_[i];
    out[i] = filtered_ ? filtered_sample() : plain_sample();
  }
  const auto tail = increments_.begin() + static_cast<std::ptrdiff_t>(out.size());
  const auto moved_end = std::copy(tail, tail + STEP_TAPS + 1, increments_.begin());
  std::fill(moved_end, increments_.end(), 0);
  samples_rendered_ += out.size();
}

int16_t SpeakerRenderer::plain_sample() const {
  constexpr int64_t HALF = STEP_ONE / 2;
  const int64_t value = (accumulator_ * amplitude_ + HALF) >> STEP_ONE_BITS;
  return static_cast<int16_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// The band-limited value, exact in a double, through both sections in turn.
int16_t SpeakerRenderer::filtered_sample() {
  const double value = static_cast<double>(accumulator_ * amplitude_) / static_cast<double>(STEP_ONE);
  const double speaker =
      std::clamp(low_pass_.run(high_pass_.run(value)), static_cast<double>(std::numeric_limits<int16_t>::min()),
                 static_cast<double>(std::numeric_limits<int16_t>::max()));
  // Halves away from 0, as std::lround does, without a library call per sample.
  return static_cast<int16_t>(speaker + (speaker < 0.0 ? -0.5 : 0.5));
}

}  // namespace rebote
