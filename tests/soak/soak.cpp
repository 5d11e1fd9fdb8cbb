// The soak run: the whole program played headless by random keys (seeded) for
// millions of game frames; any run-time error, or memory that keeps growing, fails it.
//   rebote_soak [--frames N] [--seed S]
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string_view>

#include "data/data_list.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "shell/run.h"

namespace rebote {
namespace {

#ifdef __SANITIZE_ADDRESS__
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
constexpr long DEFAULT_FRAMES = 10'000'000;
constexpr long RSS_WARMUP_FRAMES = 1'000'000;
constexpr long RSS_GROWTH_LIMIT_KIB = 1024;
constexpr int KEY_CHANGES_PER_1000_TICKS = 150;
constexpr int RELEASE_PERCENT = 60;
constexpr int ESC_PER_MILLION_CHANGES = 20;  // now and then the program is ended and started again

// The keys a player uses: the menu digits, the control keys, the fixed keys,
// letters and Enter for the name entry. Esc is pressed only rarely.
constexpr uint8_t KEY_POSITIONS[] = {
    0x1E, 0x1F, 0x20, 0x21, 0x22,  // main-row 1..5
    0x50, 0x4F, 0x2C, 0x3A,        // cursor left, right, space, F1
    0xE0, 0x56, 0x57,              // Ctrl, keypad minus and plus
    0x04, 0x05, 0x06, 0x28,        // a, b, c, Enter
};
constexpr uint8_t USAGE_ESC = 0x29;

// Presses and releases random keys at clock ticks, as a restless player would.
class RandomPlayer : public Host {
 public:
  explicit RandomPlayer(uint32_t seed) : random_(seed) {}
  void clock_tick(Machine& machine, uint64_t) override {
    if (pick(1000) >= KEY_CHANGES_PER_1000_TICKS) return;
    KeyEvent key;
    const uint8_t held = held_key(machine);
    if (held != 0 && pick(100) < RELEASE_PERCENT) {
      key.usage = held;  // players let go more often than they press
    } else {
      key.usage = pick(1'000'000) < ESC_PER_MILLION_CHANGES
                      ? USAGE_ESC
                      : KEY_POSITIONS[pick(static_cast<int>(std::size(KEY_POSITIONS)))];
      key.down = true;
    }
    key.character = key.usage >= 0x04 && key.usage <= 0x06 ? static_cast<uint8_t>('a' + key.usage - 0x04)
                    : key.usage == 0x28                    ? 13
                    : key.usage == USAGE_ESC               ? 27
                                                           : 0;
    machine.key_event(key);
  }
  void waited(Machine&) override {}
  void speaker(uint64_t, uint16_t) override {}
  void entry_taken(uint64_t, const ToneEntry&) override {}

 private:
  // One of the keys held at the moment, or 0.
  uint8_t held_key(Machine& machine) {
    const int start = pick(static_cast<int>(std::size(KEY_POSITIONS)));
    for (size_t i = 0; i < std::size(KEY_POSITIONS); ++i) {
      const uint8_t usage = KEY_POSITIONS[(static_cast<size_t>(start) + i) % std::size(KEY_POSITIONS)];
      if (machine.keyboard().held(usage)) return usage;
    }
    return machine.keyboard().held(USAGE_ESC) ? USAGE_ESC : 0;
  }
  int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  std::mt19937 random_;
};

long resident_kib() {
  long pages = 0;
  long resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

bool parse(std::string_view text, long& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0;
}

}  // namespace
}  // namespace rebote

int main(int argc, char** argv) {
  using namespace rebote;
  long frames = DEFAULT_FRAMES;
  long seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (!((arg == "--frames" && parse(argv[i + 1], frames)) || (arg == "--seed" && parse(argv[i + 1], seed)))) {
      std::cerr << "usage: rebote_soak [--frames N] [--seed S]\n";
      return 2;
    }
  }
  const Files files(default_data_folders(std::filesystem::read_symlink("/proc/self/exe")));
  RandomPlayer player(static_cast<uint32_t>(seed));
  long played = 0;
  long runs = 0;
  long warm_kib = 0;
  while (played < frames) {
    Machine machine(player, DATA_LIST(), files);
    Program program(machine);
    std::ostringstream errors;
    // Each run ends by itself when the player presses Esc or 5; a run-time error fails the soak.
    const int status = run_main_flow(machine, program, errors);
    if (status != 0) {
      std::cerr << "rebote_soak: run " << runs << " failed after " << played << " frames:" << errors.str();
      return 1;
    }
    played += program.view().frames_played();
    ++runs;
    if (warm_kib == 0 && played >= RSS_WARMUP_FRAMES) warm_kib = resident_kib();
  }
  const long end_kib = resident_kib();
  std::cout << "rebote_soak: " << played << " game frames in " << runs << " runs, seed " << seed << ", resident memory "
            << warm_kib << " KiB after warm-up, " << end_kib << " KiB at the end\n";
  // Under AddressSanitizer freed memory waits in quarantine, so resident
  // memory grows by design; there the leak checker at exit is the judge.
  if (!UNDER_ADDRESS_SANITIZER && warm_kib != 0 && end_kib - warm_kib > RSS_GROWTH_LIMIT_KIB) {
    std::cerr << "rebote_soak: memory grew by " << (end_kib - warm_kib) << " KiB\n";
    return 1;
  }
  return 0;
}
