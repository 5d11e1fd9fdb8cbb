// The headless host: plays a key script in virtual time as fast as the CPU allows
// and writes what the program showed and played; the whole headless run with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "media/script.h"
#include "media/sound_output.h"
#include "media/write_check.h"
#include "platform/host.h"
#include "session/options.h"

namespace rebote {

// A run without --ticks ends by itself once its script and its captures are
// done and no key has come for this long: an hour of virtual time.
inline constexpr uint64_t IDLE_END_TICKS = 65543;

class WavWriter;

class HeadlessHost : public Host {
 public:
  // Opens the outputs; on failure `error` says why and ok() is false. Notes
  // (why a run ended by itself, a WAV file that is full) go to stderr.
  HeadlessHost(const SessionOptions& options, std::vector<ScriptEvent> script, std::ostream& text_out,
               std::string& error);
  ~HeadlessHost() override;
  bool ok() const { return ok_; }
  // Writes what is still pending (the sound up to the last moment); false on an I/O error.
  bool finish(const Machine& machine, std::string& error);

  void clock_tick(Machine& machine, uint64_t tick) override;
  void waited(Machine& machine) override;
  void speaker(uint64_t at_clocks, uint16_t divisor) override;
  void entry_taken(uint64_t music_tick, const ToneEntry& entry) override;

 private:
  void capture(const Machine& machine, uint64_t tick);
  void write_text(const Machine& machine, uint64_t tick);
  void check_text_reader() const;
  void render_sound_until(uint64_t clocks);
  void note_failure(const std::string& message);
  uint64_t last_planned_tick() const;
  bool lost_reader(const WriteCheck& check) const;
  void say_missed_captures() const;

  SessionOptions options_;
  ScriptReplay script_;
  std::ostream& text_out_;
  WriteCheck text_check_{"standard output"};
  std::ofstream audio_log_;
  std::optional<WriteCheck> audio_log_check_;
  std::optional<uint64_t> idle_end_tick_;
  uint64_t last_tick_ = 0;  // the last clock tick the run reached
  std::optional<SoundOutput> sound_;
  std::unique_ptr<WavWriter> wav_;
  std::string capture_error_;
  bool ok_ = true;
};

// The whole headless run with the options of its command line; returns the exit status.
int run_headless(const SessionOptions& options, const std::filesystem::path& executable);

}  // namespace rebote
