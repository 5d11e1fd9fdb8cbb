// A long scripted game, headless with trace and sound output off: game frames per CPU second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

#include "data/data_list.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "shell/run.h"

namespace rebote {
namespace {

constexpr uint64_t MENU_KEY_TICK = 130;
constexpr uint64_t EXTRA_LIFE_PERIOD_TICKS = 50;  // one more life this often keeps the game going
constexpr uint64_t SIDEWAYS_PERIOD_TICKS = 40;
constexpr uint64_t GAME_TICKS = 200000;  // about three hours of play
constexpr uint8_t SCAN_ESC = 1;
constexpr uint8_t SCAN_KEY_1 = 2;
constexpr uint8_t SCAN_CTRL = 29;
constexpr uint8_t SCAN_SPACE = 57;
constexpr uint8_t SCAN_LEFT = 75;
constexpr uint8_t SCAN_RIGHT = 77;
constexpr uint8_t SCAN_KEYPAD_PLUS = 78;

// A player who starts a game, buys lives, keeps jumping and swings left and
// right, then quits with Esc; nothing is written anywhere.
class PlayerHost : public Host {
 public:
  explicit PlayerHost(bool jumping) : jumping_(jumping) {}
  void clock_tick(Machine& machine, uint64_t tick) override {
    if (tick == MENU_KEY_TICK) press(machine, SCAN_KEY_1, true);
    if (tick == MENU_KEY_TICK + 1) press(machine, SCAN_KEY_1, false);
    if (jumping_ && tick == MENU_KEY_TICK + 2) press(machine, SCAN_SPACE, true);
    if (tick > MENU_KEY_TICK && tick % EXTRA_LIFE_PERIOD_TICKS == 0) {
      press(machine, SCAN_CTRL, true);
      press(machine, SCAN_KEYPAD_PLUS, true);
    }
    if (tick > MENU_KEY_TICK && tick % EXTRA_LIFE_PERIOD_TICKS == 1) {
      press(machine, SCAN_KEYPAD_PLUS, false);
      press(machine, SCAN_CTRL, false);
    }
    if (tick > MENU_KEY_TICK && tick % SIDEWAYS_PERIOD_TICKS == 0) {
      const bool left = (tick / SIDEWAYS_PERIOD_TICKS) % 2 == 0;
      press(machine, left ? SCAN_RIGHT : SCAN_LEFT, false);
      press(machine, left ? SCAN_LEFT : SCAN_RIGHT, true);
    }
    if (tick == MENU_KEY_TICK + GAME_TICKS) press(machine, SCAN_ESC, true);
  }
  void waited(Machine&) override {}
  void speaker(uint64_t, uint16_t) override {}
  void entry_taken(uint64_t, const ToneEntry&) override {}

 private:
  static void press(Machine& machine, uint8_t scan, bool down) {
    KeyEvent key;
    key.scan = scan;
    key.down = down;
    machine.key_event(key);
  }
  bool jumping_ = true;
};

// Jumping at every landing redraws the status line every few frames; without
// jumping the ball only bounces and swings, which shows the frame loop itself.
void BM_LongScriptedGame(benchmark::State& state) {
  const bool jumping = state.range(0) != 0;
  const Files files({std::filesystem::path(REBOTE_BUILD_DIR)});
  long frames = 0;
  for (auto _ : state) {
    PlayerHost host(jumping);
    Machine machine(host, DATA_LIST(), files);
    Program program(machine);
    std::ostringstream errors;
    if (run_main_flow(machine, program, errors) != 0) state.SkipWithError("the run failed");
    if (program.view().VIDAS() < 0) state.SkipWithError("the game ended before the Esc key");
    frames += program.view().frames_played();
  }
  state.counters["game_frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  state.counters["frames_per_cpu_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LongScriptedGame)
    ->ArgName("jumping")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace rebote
