// The headless host: plays a key script in virtual time as fast as the CPU allows
// and writes what the program showed and played.
#include "host/headless/headless_host.h"

#include <cerrno>
#include <cstring>

#include "io/frame.h"
#include "io/png_writer.h"
#include "io/speaker_render.h"
#include "io/wav_writer.h"
#include "io/write_error.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"
#include "session/stop_signal.h"

namespace rebote {

namespace {


bool open_output(std::ofstream& stream, const std::string& path, std::string& error) {
  if (path.empty()) return true;
  stream.open(path, std::ios::binary | std::ios::trunc);
  if (!stream) error = write_error(path, errno);
  return static_cast<bool>(stream);
}

// Samples whose moment lies before `clocks`.
uint64_t samples_before(uint64_t clocks) {
  return (clocks * OUTPUT_SAMPLE_RATE_HZ + TIMER_INPUT_HZ - 1) / TIMER_INPUT_HZ;
}

}  // namespace

HeadlessHost::HeadlessHost(const SessionOptions& options, std::vector<ScriptEvent> script, std::ostream& text_out,
                           std::string& error)
    : options_(options), script_(std::move(script)), text_out_(text_out) {
  if (!options_.trace_path.empty()) {
    trace_.emplace(options_.trace_path, error);
    ok_ = trace_->ok();
  }
  ok_ = ok_ && open_output(audio_log_, options_.audio_log_path, error);
  if (ok_ && !options_.wav_path.empty()) {
    wav_ = std::make_unique<WavWriter>();
    ok_ = wav_->open(options_.wav_path, OUTPUT_SAMPLE_RATE_HZ);
    if (!ok_) error = wav_->error();
    renderer_ = std::make_unique<SpeakerRenderer>(OUTPUT_SAMPLE_RATE_HZ, options_.sound.volume_percent, options_.sound.muted,
                                                  options_.sound.speaker_filter ? SpeakerFilter::On : SpeakerFilter::Off);
  }
}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::clock_tick(Machine& machine, uint64_t tick) {
  while (next_event_ < script_.size() && script_[next_event_].tick <= tick) {
    machine.key_event(script_[next_event_].key);
    ++next_event_;
  }
  capture(machine, tick);
  end_run_if_stopped();
  if (options_.stop_tick && tick >= *options_.stop_tick) throw RunEnded(0);
}

void HeadlessHost::capture(const Machine& machine, uint64_t tick) {
  for (const uint64_t text_tick : options_.text_ticks) {
    if (text_tick != tick) continue;
    text_out_ << "tick " << tick << " mode " << machine.display.mode() << " width " << machine.display.width() << "\n";
    for (const std::string& row : screen_text(machine.display)) text_out_ << row << "\n";
  }
  for (const auto& [shot_tick, path] : options_.screenshots) {
    if (shot_tick != tick) continue;
    Frame frame;
    render_frame(machine.display, machine.now_clocks(), frame);
    std::string error;
    if (!write_png(path, frame, error) && capture_error_.empty()) capture_error_ = error;
  }
}

// A stop request ends the run at the next wait, with the outputs finished.
void HeadlessHost::waited(Machine&) {
  end_run_if_stopped();
}

void HeadlessHost::render_sound_until(uint64_t clocks) {
  if (!renderer_ || !wav_) return;
  const uint64_t wanted = samples_before(clocks);
  while (renderer_->samples_rendered() < wanted) {
    const uint64_t count = std::min<uint64_t>(RENDER_CHUNK_SAMPLES, wanted - renderer_->samples_rendered());
    const std::span<int16_t> chunk(render_buffer_.data(), static_cast<size_t>(count));
    renderer_->render(chunk);
    if (!wav_->append(chunk) && capture_error_.empty()) capture_error_ = wav_->error();
  }
}

void HeadlessHost::speaker(uint64_t at_clocks, uint16_t divisor) {
  if (!renderer_) return;
  render_sound_until(at_clocks);
  renderer_->speaker(at_clocks, divisor);
}

void HeadlessHost::entry_taken(uint64_t music_tick, const ToneEntry& entry) {
  if (!audio_log_.is_open()) return;
  audio_log_ << music_tick << ' ' << entry.divisor << ' ' << entry.sounding_ticks << ' ' << entry.silent_ticks << '\n';
}

bool HeadlessHost::finish(const Machine& machine, std::string& error) {
  render_sound_until(machine.now_clocks());
  bool ok = capture_error_.empty();
  if (!ok) error = capture_error_;
  if (wav_ && wav_->is_open() && !wav_->finish()) {
    if (ok) error = wav_->error();
    ok = false;
  }
  std::string trace_error;
  if (trace_ && !trace_->finish(trace_error) && ok) {
    error = trace_error;
    ok = false;
  }
  if (audio_log_.is_open()) {
    audio_log_.close();
    if (!audio_log_ && ok) {
      error = write_error(options_.audio_log_path, errno);
      ok = false;
    }
  }
  text_out_.flush();
  return ok;
}

}  // namespace rebote
