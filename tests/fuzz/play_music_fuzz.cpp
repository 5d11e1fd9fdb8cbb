// Fuzz target: arbitrary texts played one after another through the machine's music service.
//
// Input: texts separated by NUL bytes, played in order on one fresh machine
// with the game's data list, so the language state carries over from text to
// text and X can refer to the list's items.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/data_list.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"

namespace rebote {
namespace {

// Virtual time follows the notes: longer inputs would only make slow runs.
constexpr size_t MAX_INPUT_BYTES = 4096;
constexpr char TEXT_SEPARATOR = '\0';
constexpr uint32_t FOREGROUND_SLACK_TICKS = 10;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_play_music: %s\n", what.c_str());
  std::abort();
}

// Checks what reaches the speaker: time never runs backwards, divisors are
// never below the silent one, and the player ends with the speaker off.
class SpeakerCheck : public Host {
 public:
  void clock_tick(Machine&, uint64_t) override {}
  void waited(Machine&) override {}
  void speaker(uint64_t at_clocks, uint16_t divisor) override {
    if (at_clocks < last_clocks_) fault("the speaker changed back in time");
    if (divisor != SPEAKER_OFF && divisor < SILENT_DIVISOR) fault("a divisor below the silent one reached the speaker");
    last_clocks_ = at_clocks;
    last_divisor_ = divisor;
  }
  void entry_taken(uint64_t, const ToneEntry& entry) override {
    if (entry.sounding_ticks == 0 && entry.silent_ticks == 0) fault("an entry of no length was queued");
  }
  uint16_t last_divisor() const { return last_divisor_; }

 private:
  uint64_t last_clocks_ = 0;
  uint16_t last_divisor_ = SPEAKER_OFF;
};

void check_state(const Machine& machine) {
  const MusicLanguage& music = machine.music();
  if (music.octave() < MIN_OCTAVE || music.octave() > MAX_OCTAVE) fault("octave out of range");
  if (music.default_length() < MIN_NOTE_LENGTH || music.default_length() > MAX_NOTE_LENGTH)
    fault("length out of range");
  if (music.tempo() < MIN_TEMPO || music.tempo() > MAX_TEMPO) fault("tempo out of range");
  if (music.whole_note_ticks() != WHOLE_NOTE_TICKS_AT_TEMPO_1 / static_cast<uint32_t>(music.tempo())) {
    fault("whole-note time does not follow the tempo");
  }
  const int waiting = machine.player().waiting();
  if (waiting < 0 || waiting > TONE_QUEUE_CAPACITY) fault("queue count out of range");
}

// Foreground music returns only once the queue is empty and the last part nearly over.
void check_foreground_end(const Machine& machine) {
  if (machine.music().mode() != MusicMode::Foreground) return;
  const TonePlayer& player = machine.player();
  if (player.waiting() != 0) fault("foreground music returned with entries waiting");
  if (player.active() && player.part_ticks_left() > FOREGROUND_SLACK_TICKS) {
    fault("foreground music returned while the last part still had long to play");
  }
}

void play(Machine& machine, std::string_view text) {
  try {
    machine.PLAY_MUSIC(text);
  } catch (const RuntimeError& error) {
    if (error.number() != ErrorNumber::IllegalArgument || error.place() != ErrorPlace::PlayMusic) {
      fault("a bad text gave another error than 5 of the music service");
    }
    check_state(machine);
    return;
  }
  check_state(machine);
  check_foreground_end(machine);
}

void run_case(std::string_view input) {
  SpeakerCheck host;
  Machine machine(host, DATA_LIST());
  for (;;) {
    const size_t end = input.find(TEXT_SEPARATOR);
    play(machine, input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  machine.play_out_sound();
  if (machine.player().active() || machine.player().waiting() != 0) fault("the player did not play out");
  if (host.last_divisor() != SPEAKER_OFF) fault("the speaker stayed on after the player stopped");
}

}  // namespace
}  // namespace rebote

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > rebote::MAX_INPUT_BYTES) return 0;
  rebote::run_case(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
