// The machine the game runs on: the clock and its waits, and the sound services.
#include "platform/machine.h"

#include <algorithm>
#include <cmath>

#include "platform/number_format.h"
#include "platform/runtime_error.h"

namespace rebote {

namespace {

constexpr int MIN_TONE_HZ = 37;
constexpr double MAX_TONE_TICKS = 67108864.0;
constexpr double MAX_DELAY_SECONDS = 86400.0;
constexpr uint16_t BEEP_DIVISOR = 1492;
constexpr uint32_t BEEP_MUSIC_TICKS = 144;
// Foreground music returns once the last part has this little left to play.
constexpr uint32_t FOREGROUND_SLACK_TICKS = 10;

uint64_t next_multiple(uint64_t value, uint64_t step) { return (value / step + 1) * step; }

}  // namespace

Machine::Machine(Host& host, std::span<const std::string_view> data_list, Files files)
    : host_(host), files_(std::move(files)), data_(data_list) {}

void Machine::start() { host_.clock_tick(*this, 0); }

// Time moves on to target_clocks: the player takes its music ticks and the
// clock its ticks on the way, each at its own moment. Between two clock ticks
// nothing happens but the player's parts ending, which the player passes
// through in one step.
void Machine::advance_to(uint64_t target_clocks) {
  while (now_clocks_ < target_clocks) {
    const uint64_t from = now_clocks_;
    now_clocks_ = std::min(next_multiple(from, CLOCK_TICK_CLOCKS), target_clocks);
    player_.music_ticks(from, now_clocks_, *this);
    if (now_clocks_ % CLOCK_TICK_CLOCKS == 0) host_.clock_tick(*this, tick());
  }
  host_.waited(*this);
}

void Machine::advance_to_next_music_tick() { advance_to(next_multiple(now_clocks_, MUSIC_TICK_CLOCKS)); }

void Machine::poll() { advance_to(now_clocks_ + POLL_STEP_CLOCKS); }

void Machine::idle_count(long steps) {
  if (steps > 0) advance_to(now_clocks_ + static_cast<uint64_t>(steps) * IDLE_STEP_CLOCKS);
}

void Machine::DELAY(double seconds) {
  if (!(seconds >= 0 && seconds <= MAX_DELAY_SECONDS)) {
    throw RuntimeError(ErrorNumber::IllegalArgument, ErrorPlace::Delay);
  }
  const auto ticks = static_cast<long>(round_half_even(seconds * CLOCK_TICKS_PER_SECOND));
  for (long i = 0; i < ticks; ++i) advance_to(next_multiple(now_clocks_, CLOCK_TICK_CLOCKS));
}

void Machine::queue_entry(const ToneEntry& entry) {
  while (player_.full()) advance_to_next_music_tick();
  player_.queue(entry, now_clocks_, *this);
}

void Machine::TONE(double frequency_hz, double ticks) {
  const double hz = round_half_even(frequency_hz);
  if (!(hz >= MIN_TONE_HZ && hz <= 65535) || !(ticks > 0 && ticks <= MAX_TONE_TICKS)) {
    throw RuntimeError(ErrorNumber::IllegalArgument, ErrorPlace::Tone);
  }
  ToneEntry entry;
  // Whole hertz up to 65535: the quotient in floating point truncates to the integer one (a
  // quotient that is not whole lies at least 1/65535 below the next integer), and comes quicker.
  entry.divisor = std::max<uint16_t>(static_cast<uint16_t>(TIMER_INPUT_HZ / hz), SILENT_DIVISOR);
  entry.sounding_ticks =
      std::max<uint32_t>(1, static_cast<uint32_t>(round_half_even(ticks * MUSIC_TICKS_PER_CLOCK_TICK)));
  queue_entry(entry);
}

void Machine::BEEP() { queue_entry(ToneEntry{BEEP_DIVISOR, BEEP_MUSIC_TICKS, 0}); }

void Machine::PLAY_MUSIC(std::string_view text) {
  struct QueueSink : ToneSink {
    explicit QueueSink(Machine& m) : machine(m) {}
    void queue(const ToneEntry& entry) override { machine.queue_entry(entry); }
    Machine& machine;
  } sink(*this);
  music_.play(text, sink, *this);
  if (music_.mode() == MusicMode::Background) return;
  while (player_.waiting() > 0 || (player_.active() && player_.part_ticks_left() > FOREGROUND_SLACK_TICKS)) {
    advance_to_next_music_tick();
  }
}

std::optional<std::string_view> Machine::item_text(int item) const {
  const auto items = data_.items();
  if (item < 0 || static_cast<size_t>(item) >= items.size()) return std::nullopt;
  return items[static_cast<size_t>(item)];
}

int Machine::MUSIC_QUEUE_COUNT() {
  poll();
  return player_.waiting();
}

void Machine::play_out_sound() {
  while (player_.active()) advance_to_next_music_tick();
}

void Machine::speaker(uint64_t at_clocks, uint16_t divisor) { host_.speaker(at_clocks, divisor); }

void Machine::entry_taken(uint64_t music_tick, const ToneEntry& entry) { host_.entry_taken(music_tick, entry); }

}  // namespace rebote
