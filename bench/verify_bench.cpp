// The replay verifier: one game verified, in wall and CPU time, one after another and in threads on every core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "replay/replay_file.h"
#include "replay/replay_verifier.h"

namespace rebote {
namespace {

constexpr ControlKeyScans DEFAULT_SCANS = {75, 77, 57, 59};

// One of the tests' games, with the head a window writes.
std::string replay_of(const std::string& keys_file) {
  std::ifstream file(std::filesystem::path(REBOTE_SOURCE_DIR) / "tests" / "replays" / keys_file);
  std::ostringstream keys;
  keys << file.rdbuf();
  return replay_header_text(DEFAULT_SCANS, RecordTable{}) + keys.str();
}

// The verifier finds the data files as the game does: here through the environment, set before any run.
const bool DATA_FOLDER_SET = ::setenv("REBOTE_DATA_DIR", REBOTE_BUILD_DIR, 1) == 0;

void verify(benchmark::State& state, const std::string& keys_file) {
  const std::string replay = replay_of(keys_file);
  uint64_t ticks = 0;
  for (auto _ : state) {
    const VerifyResult result = verify_replay(replay);
    if (!result.valid()) state.SkipWithError(result.reason.c_str());
    ticks = result.game_ticks;
  }
  state.counters["game_ticks"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgThreads);
  state.counters["verifications_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A game of two and a half minutes, unassisted; the threads' runs show how the verifications spread over cores.
void BM_VerifyGame(benchmark::State& state) { verify(state, "unassisted_game.keys"); }
BENCHMARK(BM_VerifyGame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->ThreadRange(1, 8);

// A game run for its limit in the first phase, with no key after the start: the dearest refusal.
void BM_VerifyEndlessFirstPhase(benchmark::State& state) {
  const std::string replay = replay_header_text(DEFAULT_SCANS, RecordTable{}) + "130 tap 1\n";
  for (auto _ : state) {
    const VerifyResult result = verify_replay(replay);
    if (result.reason.find("ends before its game") == std::string::npos) state.SkipWithError(result.reason.c_str());
  }
}
BENCHMARK(BM_VerifyEndlessFirstPhase)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace rebote
