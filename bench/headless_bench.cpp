// Headless runs from start-up to the menu and out through Esc, in wall and CPU time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

#include "data/data_list.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "shell/run.h"

namespace rebote {
namespace {

constexpr uint64_t ESC_TICK = 130;  // the title animation is over by then
constexpr uint8_t USAGE_ESC = 0x29;

// A host that presses Esc at one tick and otherwise lets virtual time fly.
class EscHost : public Host {
 public:
  void clock_tick(Machine& machine, uint64_t tick) override {
    if (tick != ESC_TICK) return;
    KeyEvent esc;
    esc.usage = USAGE_ESC;
    esc.down = true;
    machine.key_event(esc);
  }
  void waited(Machine&) override {}
  void speaker(uint64_t, uint16_t) override {}
  void entry_taken(uint64_t, const ToneEntry&) override {}
};

void BM_StartMenuEsc(benchmark::State& state) {
  const Files files({std::filesystem::path(REBOTE_BUILD_DIR)});
  uint64_t ticks = 0;
  for (auto _ : state) {
    EscHost host;
    Machine machine(host, DATA_LIST(), files);
    Program program(machine);
    std::ostringstream errors;
    if (run_main_flow(machine, program, errors) != 0) state.SkipWithError("the run failed");
    ticks = machine.tick();
  }
  state.counters["virtual_ticks"] = static_cast<double>(ticks);
}
BENCHMARK(BM_StartMenuEsc)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace rebote
