// The headless host: plays a key script in virtual time as fast as the CPU allows
// and writes what the program showed and played; the whole headless run with it.
#include "host/headless/headless_host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "media/frame.h"
#include "media/png_writer.h"
#include "media/safe_text.h"
#include "media/wav_writer.h"
#include "media/write_check.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"
#include "session/session.h"
#include "session/start_command.h"
#include "session/stop_signal.h"

namespace rebote {

namespace {

constexpr int LAST_STANDARD_DESCRIPTOR = 2;
constexpr uint64_t SECONDS_PER_HOUR = 3600;
constexpr uint64_t SECONDS_PER_MINUTE = 60;
constexpr uint64_t READER_CHECK_TICKS = 18;  // about a second of virtual time

// The tick `later` ticks after `tick`, or the last there is: a plan never wraps around.
uint64_t ticks_after(uint64_t tick, uint64_t later) {
  return tick > std::numeric_limits<uint64_t>::max() - later ? std::numeric_limits<uint64_t>::max() : tick + later;
}

bool open_output(std::ofstream& stream, const std::string& path, std::string& error) {
  if (path.empty()) return true;
  stream.open(path, std::ios::binary | std::ios::trunc);
  if (!stream) error = write_error(path, errno);
  return static_cast<bool>(stream);
}

// A closed standard input, output or error is held by a descriptor that
// cannot be written, so that no output file opened later takes its number:
// text meant for a closed stdout then fails, as it should, instead of landing in a file.
void hold_standard_descriptors() {
  for (;;) {
    const int descriptor = ::open("/dev/null", O_RDONLY);
    if (descriptor < 0) return;
    if (descriptor > LAST_STANDARD_DESCRIPTOR) {
      ::close(descriptor);
      return;
    }
  }
}

// Whether the standard output is a pipe or socket that nobody reads any more.
bool standard_output_abandoned() {
  pollfd output = {STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0;
}

// A length of sound as H:MM:SS.
std::string sound_length(uint64_t samples) {
  const uint64_t seconds = samples / OUTPUT_SAMPLE_RATE_HZ;
  const uint64_t minutes = seconds / SECONDS_PER_MINUTE % SECONDS_PER_MINUTE;
  const uint64_t rest = seconds % SECONDS_PER_MINUTE;
  return std::to_string(seconds / SECONDS_PER_HOUR) + (minutes < 10 ? ":0" : ":") + std::to_string(minutes) +
         (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

}  // namespace

HeadlessHost::HeadlessHost(const SessionOptions& options, std::vector<ScriptEvent> script, std::ostream& text_out,
                           std::string& error)
    : options_(options), script_(std::move(script)), text_out_(text_out) {
  ok_ = open_output(audio_log_, options_.audio_log_path, error);
  if (audio_log_.is_open()) audio_log_check_.emplace(options_.audio_log_path);
  if (ok_ && !options_.wav_path.empty()) {
    wav_ = std::make_unique<WavWriter>();
    ok_ = wav_->open(options_.wav_path, OUTPUT_SAMPLE_RATE_HZ);
    if (!ok_) error = wav_->error();
    sound_.emplace(OUTPUT_SAMPLE_RATE_HZ, options_.sound);
  }
  // An output that is a FIFO waits in its open for a reader; a stop signal then is no error of the file.
  if (!ok_ && stop_signal() != 0) die_of_stop_signal();
  if (!options_.stop_tick) idle_end_tick_ = ticks_after(last_planned_tick(), IDLE_END_TICKS);
}

HeadlessHost::~HeadlessHost() = default;

// The last tick at which the run has something to do: a key of the script, a text or a screenshot.
uint64_t HeadlessHost::last_planned_tick() const {
  uint64_t last = script_.last_tick();
  for (const uint64_t tick : options_.text_ticks) last = std::max(last, tick);
  for (const auto& shot : options_.screenshots) last = std::max(last, shot.first);
  return last;
}

void HeadlessHost::clock_tick(Machine& machine, uint64_t tick) {
  last_tick_ = tick;
  script_.play_until(tick, [&machine](const KeyEvent& key) { machine.key_event(key); });
  capture(machine, tick);
  render_sound_until(machine.now_clocks());
  if (!options_.text_ticks.empty() && tick % READER_CHECK_TICKS == 0) check_text_reader();
  end_run_if_stopped();
  if (!capture_error_.empty()) throw RunEnded(EXIT_FAILURE);  // an output has failed: nothing more to gain
  if (options_.stop_tick && tick >= *options_.stop_tick) throw RunEnded(0);
  if (idle_end_tick_ && tick >= *idle_end_tick_) {
    std::cerr << "rebote: the run ends at tick " << tick << ": "
              << (script_.empty() ? "it has no script" : "its script was done")
              << " and no key came for an hour of virtual time (--ticks sets the end)\n";
    throw RunEnded(0);
  }
}

void HeadlessHost::capture(const Machine& machine, uint64_t tick) {
  for (const uint64_t text_tick : options_.text_ticks) {
    if (text_tick == tick) write_text(machine, tick);
  }
  for (const auto& [shot_tick, path] : options_.screenshots) {
    if (shot_tick != tick) continue;
    Frame frame;
    render_frame(machine.display, machine.now_clocks(), frame);
    std::string error;
    if (!write_png(path, frame, error)) note_failure(error);
  }
}

// Each capture goes out at once, so a reader of the output sees it (and a reader that has gone is noticed).
void HeadlessHost::write_text(const Machine& machine, uint64_t tick) {
  if (text_check_.failed()) return;
  text_out_ << "tick " << tick << " mode " << machine.display.mode() << " width " << machine.display.width() << "\n";
  for (const std::string& row : screen_text(machine.display)) text_out_ << row << "\n";
  text_out_.flush();
  if (!text_check_.after_write(text_out_) && !lost_reader(text_check_)) note_failure(text_check_.message());
  check_text_reader();
}

// The text goes to the standard output; once its reader has gone (`| head -1` has its line), the run ends as a
// write to it would end it, by SIGPIPE, rather than play on to an end nobody sees.
void HeadlessHost::check_text_reader() const {
  if (standard_output_abandoned()) std::raise(SIGPIPE);
}

// A pipe whose reader has gone ends the run by its signal; the failed write itself is no further news.
bool HeadlessHost::lost_reader(const WriteCheck& check) const {
  return check.error_code() == EPIPE && stop_signal() == SIGPIPE;
}

void HeadlessHost::note_failure(const std::string& message) {
  if (capture_error_.empty()) capture_error_ = message;
}

// A stop request ends the run at the next wait, with the outputs finished.
void HeadlessHost::waited(Machine&) { end_run_if_stopped(); }

// The sound is written as time goes by, so that little is left to write when the run ends; it stops where the
// WAV file is full.
void HeadlessHost::render_sound_until(uint64_t clocks) {
  if (!sound_ || !wav_) return;
  const uint64_t room_end = wav_->samples_written() + wav_->samples_room();
  if (!sound_->render_until(clocks, room_end, [this](std::span<const int16_t> chunk) { return wav_->append(chunk); })) {
    note_failure(wav_->error());
    sound_.reset();
    return;
  }
  if (sound_->samples_rendered() == room_end) {
    std::cerr << "rebote: " << safe_name(options_.wav_path) << " holds the first " << sound_length(room_end)
              << " of the sound, the most a WAV file can hold\n";
    sound_.reset();
  }
}

void HeadlessHost::speaker(uint64_t at_clocks, uint16_t divisor) {
  render_sound_until(at_clocks);
  if (sound_) sound_->speaker(at_clocks, divisor);
}

void HeadlessHost::entry_taken(uint64_t music_tick, const ToneEntry& entry) {
  if (!audio_log_check_ || audio_log_check_->failed()) return;
  audio_log_ << music_tick << ' ' << entry.divisor << ' ' << entry.sounding_ticks << ' ' << entry.silent_ticks << '\n';
  if (!audio_log_check_->after_write(audio_log_)) note_failure(audio_log_check_->message());
}

bool HeadlessHost::finish(const Machine& machine, std::string& error) {
  render_sound_until(machine.now_clocks());
  if (wav_ && wav_->is_open() && !wav_->finish()) note_failure(wav_->error());
  if (audio_log_check_) {
    audio_log_.close();
    if (!audio_log_check_->after_write(audio_log_)) note_failure(audio_log_check_->message());
  }
  if (!text_check_.failed()) {
    text_out_.flush();
    if (!text_check_.after_write(text_out_) && !lost_reader(text_check_)) note_failure(text_check_.message());
  }
  if (capture_error_.empty() && stop_signal() == 0) say_missed_captures();
  error = capture_error_;
  return capture_error_.empty();
}

// A text or a screenshot asked for a tick the run never reached: the program ended before it. Said, not
// failed: "a screenshot at the last tick, if the program still runs then" is a use the status keeps at 0.
void HeadlessHost::say_missed_captures() const {
  std::optional<uint64_t> first_missed;
  std::string what;
  const auto consider = [&](uint64_t tick, const std::string& capture) {
    if (tick <= last_tick_ || (first_missed && *first_missed <= tick)) return;
    first_missed = tick;
    what = capture;
  };
  for (const uint64_t tick : options_.text_ticks) consider(tick, "--text " + std::to_string(tick));
  for (const auto& [tick, path] : options_.screenshots) {
    consider(tick, "--screenshot " + std::to_string(tick) + ":" + safe_quote(path));
  }
  if (first_missed) {
    std::cerr << "rebote: the program ended at tick " << last_tick_ << ", before " << what << ": not written\n";
  }
}

namespace {

// The headless host as the start-up sequence sees it; the screen text goes to standard output.
class HeadlessSession : public SessionHost {
 public:
  explicit HeadlessSession(const SessionOptions& options) : options_(options) {}

  bool open(std::vector<ScriptEvent> script, std::string& error) override {
    host_.emplace(options_, std::move(script), std::cout, error);
    return host_->ok();
  }
  Host& host() override { return *host_; }

  bool finish(const Machine& machine, std::string& error) override {
    bool ok = host_->finish(machine, error);
    std::cout.flush();
    if ((std::fflush(stdout) != 0 || !std::cout) && ok) {
      error = write_error("standard output", errno);
      ok = false;
    }
    return ok;
  }

 private:
  const SessionOptions& options_;
  std::optional<HeadlessHost> host_;
};

}  // namespace

int run_headless(const SessionOptions& options, const std::filesystem::path& executable) {
  const RunPlan plan = headless_plan(options, executable);
  if (const std::string problem = check_run_files(options, plan); !problem.empty()) {
    return usage_error(problem, std::cerr);
  }
  catch_stop_signals();
  hold_standard_descriptors();  // before the trace and every other output is opened
  HeadlessSession session(options);
  return run_session(plan, session, std::cerr);
}

}  // namespace rebote
