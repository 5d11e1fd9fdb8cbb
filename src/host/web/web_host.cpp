// The browser host: the machine's virtual time kept in step with the wall clock (or run as fast as the page
// allows), keys, touch and gamepads handed over at clock ticks, pictures and sound handed to the page, and the
// high scores and control keys kept in the page's storage.
#include "host/web/web_host.h"

#include <algorithm>
#include <fstream>
#include <span>

#include "host/web/page.h"
#include "platform/runtime_error.h"
#include "session/saved_data.h"
#include "shell/program.h"

namespace rebote {

namespace {

// Virtual time may run this far ahead of the wall clock before the main flow waits; then it waits this long,
// so that the page takes the picture and the sound about 30 times a second (the game changes its picture 18.2
// times a second) and the browser's main thread stays mostly idle.
constexpr WallClock::Clock::duration PACE_SLACK = std::chrono::milliseconds(2);
constexpr int LIVE_PAUSE_MS = 33;
// Fast runs read the wall clock once every this much virtual time (2 ms), and let the page have its turn
// once every this many milliseconds of wall time.
constexpr uint64_t WALL_CHECK_CLOCKS = TIMER_INPUT_HZ / 500;
constexpr double FAST_TURN_INTERVAL_MS = 40.0;
constexpr uint8_t OPAQUE_ALPHA = 255;
// The trace is kept in the program's memory-held files, where the page reads it.
constexpr const char* TRACE_PATH = "/rebote-trace.jsonl";

// Samples whose moment lies before `clocks`.
uint64_t samples_before(uint64_t clocks, int sample_rate_hz) {
  const auto rate = static_cast<uint64_t>(sample_rate_hz);
  return (clocks * rate + TIMER_INPUT_HZ - 1) / TIMER_INPUT_HZ;
}

bool blink_visible(const Display& display, uint64_t now_clocks) {
  return display.mode() != 0 || (now_clocks / BLINK_PHASE_CLOCKS) % 2 == 0;
}

void to_rgba(const Frame& frame, std::vector<uint8_t>& rgba) {
  rgba.resize(frame.pixels.size() * 4);
  size_t at = 0;
  for (const uint32_t pixel : frame.pixels) {
    rgba[at++] = static_cast<uint8_t>(pixel >> 16);
    rgba[at++] = static_cast<uint8_t>(pixel >> 8);
    rgba[at++] = static_cast<uint8_t>(pixel);
    rgba[at++] = OPAQUE_ALPHA;
  }
}

}  // namespace

WebHost::WebHost(const WebOptions& options, std::vector<ScriptEvent> script, std::string& error)
    : options_(options), script_(std::move(script)), trace_(TRACE_PATH, error) {
  if (!options_.fast) {
    renderer_ =
        std::make_unique<SpeakerRenderer>(options_.sample_rate_hz, options_.sound.volume_percent, options_.sound.muted,
                                          options_.sound.speaker_filter ? SpeakerFilter::On : SpeakerFilter::Off);
  }
  std::error_code failed;
  std::filesystem::create_directories(KEPT_RECORDS.path.parent_path(), failed);
  if (const std::optional<std::string> records = unpack(KEPT_RECORDS, error)) {
    kept_records_ = *records;
    note_in_replay(
        "The high scores came from this browser: for the same trace replay with --records FILE, FILE "
        "holding these lines without the '#   ':",
        *records);
  }
  if (const std::optional<std::string> keys = unpack(KEPT_KEYS, error)) {
    keys_foreign_ = !parse_keys(*keys);
    if (!keys_foreign_) {
      note_in_replay("The control keys came from this browser; the headless host starts with the default ones:", *keys);
    }
  }
}

WebHost::~WebHost() = default;

// The stored text, if any, where the start-up reads it.
std::optional<std::string> WebHost::unpack(const KeptText& kept, std::string& error) {
  std::optional<std::string> text = page::stored(std::string(kept.storage_key));
  if (!text) return text;
  std::ofstream file(kept.path, std::ios::binary | std::ios::trunc);
  file << *text;
  if (!file.flush()) {
    error = "cannot hand over the stored " + std::string(kept.storage_key);
    unpacked_ = false;
  }
  return text;
}

// A replay says, in comment lines, what besides its keys the session started from.
void WebHost::note_in_replay(std::string_view what, const std::string& text) {
  replay_ << "# " << what << "\n";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) replay_ << "#   " << line << "\n";
}

// The start-up keeps the high scores in their file as soon as a record is put in; the page's storage follows.
void WebHost::keep_records() {
  std::string error;
  const std::optional<std::string> text = read_small_file(KEPT_RECORDS.path, error);
  if (!text || *text == kept_records_) return;
  if (page::store(std::string(KEPT_RECORDS.storage_key), *text)) kept_records_ = *text;
}

// Redefined keys are kept at the page's next turn, so that a closed tab loses nothing; stored keys that could not be
// read are left as they are (the start-up has said so).
void WebHost::keep_keys() {
  if (program_ == nullptr || keys_foreign_ || !program_->starting_keys()) return;
  const ControlKeyScans scans = program_->control_scans();
  if (!kept_keys_) kept_keys_ = *program_->starting_keys();
  if (scans != *kept_keys_ && page::store(std::string(KEPT_KEYS.storage_key), keys_text(scans))) kept_keys_ = scans;
}

void WebHost::clock_tick(Machine& machine, uint64_t tick) {
  machine_ = &machine;
  keep_pace(machine);
  hand_over_keys(machine, tick, script_, keys_, &recorder_);
  if (options_.stop_tick && tick >= *options_.stop_tick) throw RunEnded(0);
}

void WebHost::waited(Machine& machine) { keep_pace(machine); }

// Live: once virtual time is ahead of the wall clock, the page gets the picture and the sound so far and the
// main flow waits (while the tab is hidden, until it shows again; the wall clock then starts again from where
// it is, without catching up). Fast: the page has its turn now and then.
void WebHost::keep_pace(Machine& machine) {
  const uint64_t clocks = machine.now_clocks();
  if (options_.fast) {
    let_page_run(clocks);
    return;
  }
  if (wall_clock_.sleep_needed(clocks, WallClock::Clock::now(), PACE_SLACK) <= WallClock::Clock::duration::zero()) {
    return;
  }
  present(machine);
  page::pause(LIVE_PAUSE_MS);
}

void WebHost::let_page_run(uint64_t clocks) {
  if (clocks - wall_checked_clocks_ < WALL_CHECK_CLOCKS) return;
  wall_checked_clocks_ = clocks;
  if (page::now_ms() - page_ran_ms_ < FAST_TURN_INTERVAL_MS) return;
  if (machine_ != nullptr) present(*machine_);
  page::yield_to_page();
  page_ran_ms_ = page::now_ms();
}

bool WebHost::picture_changed(const Display& display, uint64_t now_clocks) const {
  return !shown_.anything || display.adapter_mode() != shown_.adapter || display.width() != shown_.width ||
         blink_visible(display, now_clocks) != shown_.blink_visible || display.memory().video != shown_.video;
}

// Each time the page gets its turn it also gets what changed of the high scores and the keys.
void WebHost::present(const Machine& machine) {
  keep_records();
  keep_keys();
  render_sound_until(machine.now_clocks());
  if (!pending_samples_.empty()) {
    page::play_samples(pending_samples_.data(), pending_samples_.size());
    pending_samples_.clear();
  }
  const Display& display = machine.display;
  if (!picture_changed(display, machine.now_clocks())) return;
  shown_ = Shown{display.memory().video, display.adapter_mode(), display.width(),
                 blink_visible(display, machine.now_clocks()), true};
  render_frame(display, machine.now_clocks(), frame_);
  to_rgba(frame_, rgba_);
  page::show_frame(rgba_.data(), frame_.width, frame_.height);
}

const std::vector<uint8_t>& WebHost::screen_now(int& width, int& height) {
  if (machine_ == nullptr) {
    rgba_.clear();
    width = height = 0;
    return rgba_;
  }
  render_frame(machine_->display, machine_->now_clocks(), frame_);
  to_rgba(frame_, rgba_);
  width = frame_.width;
  height = frame_.height;
  return rgba_;
}

void WebHost::render_sound_until(uint64_t clocks) {
  if (!renderer_) return;
  const uint64_t wanted = samples_before(clocks, options_.sample_rate_hz);
  if (wanted <= renderer_->samples_rendered()) return;
  const size_t start = pending_samples_.size();
  pending_samples_.resize(start + static_cast<size_t>(wanted - renderer_->samples_rendered()));
  renderer_->render(std::span<int16_t>(pending_samples_).subspan(start));
}

void WebHost::speaker(uint64_t at_clocks, uint16_t divisor) {
  if (!renderer_) return;
  render_sound_until(at_clocks);
  renderer_->speaker(at_clocks, divisor);
}

void WebHost::focus_lost() {
  keys_.focus_lost();
  for (auto& [index, pad] : pads_) pad.forget();
}

// The control keys of the moment, and what the program waits for, as the window's pads see them.
ControlScans WebHost::control_scans_now() const {
  ControlScans scans;
  if (program_ != nullptr) scans = control_scans(program_->control_scans());
  if (machine_ != nullptr && machine_->keyboard().connected() == nullptr) {
    scans.mode = PadMode::Typing;
  } else {
    scans.mode = screens_.in_menu() ? PadMode::Menu : PadMode::Play;
  }
  return scans;
}

void WebHost::pad_button(int pad, PadButton button, bool down) {
  pads_[pad].button(button, down, control_scans_now(), pad_events_);
  queue_pad_keys();
}

void WebHost::pad_stick(int pad, int x) {
  pads_[pad].stick(x, control_scans_now(), pad_events_);
  queue_pad_keys();
}

void WebHost::pad_gone(int pad) {
  const auto found = pads_.find(pad);
  if (found == pads_.end()) return;
  found->second.release_all(pad_events_);
  pads_.erase(found);
  queue_pad_keys();
}

void WebHost::queue_pad_keys() {
  for (const KeyEvent& key : pad_events_) keys_.event(key);
  pad_events_.clear();
}

bool WebHost::finish(const Machine& machine, std::string& error) {
  present(machine);
  return trace_.finish(error);
}

}  // namespace rebote
