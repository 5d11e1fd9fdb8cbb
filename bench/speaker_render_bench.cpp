// Speed of the speaker renderer in multiples of real time, plain and through the small-speaker
// filter: the menu's tune, steady tones, silence, set-up.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "data/tune_items.h"
#include "media/speaker_render.h"
#include "platform/music_language.h"
#include "platform/tone_entry.h"

namespace rebote {
namespace {

constexpr size_t CALLBACK_SAMPLES = 256;  // what the audio device asks for at a time

struct Change {
  uint64_t at_clocks;
  uint16_t divisor;
};

class CollectingSink : public ToneSink {
 public:
  void queue(const ToneEntry& entry) override { entries.push_back(entry); }
  std::vector<ToneEntry> entries;
};

class TuneLookup : public TextLookup {
 public:
  std::optional<std::string_view> item_text(int item) const override {
    const int index = item - FIRST_TUNE_ITEM;
    if (index < 0 || index >= static_cast<int>(TUNE_ITEMS.size())) return std::nullopt;
    return TUNE_ITEMS[static_cast<size_t>(index)];
  }
};

// The speaker changes of one pass of the tune, played as the timer player would.
std::vector<Change> tune_changes(uint64_t& end_clocks) {
  MusicLanguage language;
  CollectingSink sink;
  const TuneLookup lookup;
  for (size_t i = 0; i + 1 < TUNE_ITEMS.size(); ++i) {
    language.play("X" + std::to_string(FIRST_TUNE_ITEM + static_cast<int>(i)), sink, lookup);
  }
  std::vector<Change> changes;
  uint64_t tick = 1;
  for (const ToneEntry& entry : sink.entries) {
    changes.push_back({tick * MUSIC_TICK_CLOCKS, entry.divisor});
    tick += entry.sounding_ticks;
    if (entry.silent_ticks > 0) changes.push_back({tick * MUSIC_TICK_CLOCKS, SILENT_DIVISOR});
    tick += entry.silent_ticks;
  }
  changes.push_back({tick * MUSIC_TICK_CLOCKS, 0});
  end_clocks = tick * MUSIC_TICK_CLOCKS;
  return changes;
}

// Argument 1 of each benchmark: 0 plain, 1 through the speaker filter.
SpeakerFilter filter_of(const benchmark::State& state) {
  return state.range(1) != 0 ? SpeakerFilter::On : SpeakerFilter::Off;
}

void render_all(const std::vector<Change>& changes, uint64_t end_clocks, benchmark::State& state) {
  const auto total = static_cast<size_t>(end_clocks * OUTPUT_SAMPLE_RATE_HZ / TIMER_INPUT_HZ);
  std::vector<int16_t> buffer(CALLBACK_SAMPLES);
  for (auto _ : state) {
    state.PauseTiming();
    SpeakerRenderer renderer(OUTPUT_SAMPLE_RATE_HZ, DEFAULT_VOLUME_PERCENT, false, filter_of(state));
    state.ResumeTiming();
    for (const Change& change : changes) renderer.speaker(change.at_clocks, change.divisor);
    for (size_t done = 0; done < total; done += buffer.size()) {
      renderer.render(buffer);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  const double audio_seconds = static_cast<double>(total) / OUTPUT_SAMPLE_RATE_HZ;
  state.counters["audio_s_per_s"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderTune(benchmark::State& state) {
  uint64_t end_clocks = 0;
  const std::vector<Change> changes = tune_changes(end_clocks);
  render_all(changes, end_clocks, state);
}
BENCHMARK(BM_RenderTune)->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

// Ten seconds of one tone; 60 is the highest audible divisor, the most edges per second.
void BM_RenderSteadyTone(benchmark::State& state) {
  const std::vector<Change> changes = {{0, static_cast<uint16_t>(state.range(0))}};
  render_all(changes, 10 * uint64_t{TIMER_INPUT_HZ}, state);
}
BENCHMARK(BM_RenderSteadyTone)->ArgsProduct({{11932, 1129, 119, 60}, {0, 1}})->Unit(benchmark::kMillisecond);

// Ten seconds of silence; with argument 0 at 1, after a tenth of a second of
// tone, so that the filter's dying tail must not slow down on tiny numbers.
void BM_RenderSilence(benchmark::State& state) {
  const std::vector<Change> after_tone = {{0, 1129}, {TIMER_INPUT_HZ / 10, 0}};
  const std::vector<Change> silence = {{0, SILENT_DIVISOR}};
  render_all(state.range(0) != 0 ? after_tone : silence, 10 * uint64_t{TIMER_INPUT_HZ}, state);
}
BENCHMARK(BM_RenderSilence)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// Building the step table, once per renderer.
void BM_CreateRenderer(benchmark::State& state) {
  for (auto _ : state) {
    SpeakerRenderer renderer(OUTPUT_SAMPLE_RATE_HZ, DEFAULT_VOLUME_PERCENT, false);
    benchmark::DoNotOptimize(renderer.amplitude());
  }
}
BENCHMARK(BM_CreateRenderer)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rebote
