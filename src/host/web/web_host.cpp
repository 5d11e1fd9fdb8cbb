// The browser host: the machine's virtual time kept in step with the page's frames (or run as fast as the page
// allows), keys, touch and gamepads handed over at clock ticks, pictures and sound handed to the page, and the
// high scores and control keys kept in the page's storage.
#include "host/web/web_host.h"

#include <algorithm>
#include <span>

#include "host/web/page.h"
#include "io/record_file.h"
#include "io/speaker_render.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"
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

std::string damaged_key(std::string_view key) { return std::string(key) + std::string(DAMAGED_SUFFIX); }

// A stored text that cannot be read is kept aside, and the player told where.
void set_aside(std::string_view key, const std::string& text, std::string_view what, const std::string& problem) {
  const bool kept = page::store(damaged_key(key), text);
  page::report("The saved " + std::string(what) + " are damaged (" + problem + "); ignoring them." +
               (kept ? " The damaged text is kept under \"" + damaged_key(key) + "\"." : ""));
}

}  // namespace

WebHost::WebHost(const WebOptions& options, std::vector<ScriptEvent> script, std::string& error)
    : options_(options), script_(std::move(script)), trace_(options.common.trace_path, error) {
  if (!options_.fast) {
    renderer_ = std::make_unique<SpeakerRenderer>(
        options_.sample_rate_hz, options_.common.volume_percent, options_.common.muted,
        options_.common.speaker_filter ? SpeakerFilter::On : SpeakerFilter::Off);
  }
}

WebHost::~WebHost() = default;

void WebHost::attach(Program& program) {
  program_ = &program;
  machine_ = &program.m;
  const std::string key(RECORDS_STORAGE_KEY);
  if (const std::optional<std::string> stored = page::stored(key)) {
    std::string problem;
    if (parse_records(*stored, program.records, problem)) {
      note_in_replay(
          "The high scores came from this browser: for the same trace replay with --records FILE, FILE "
          "holding these lines without the '#   ':",
          *stored);
    } else {
      set_aside(key, *stored, "high scores", problem);
    }
  }
  saved_records_ = format_records(program.records);
}

// Start-up has just set the default control keys: the player's own, if stored, take their place.
void WebHost::restore_keys() {
  keys_restored_ = true;
  const std::string key(KEYS_STORAGE_KEY);
  const std::optional<std::string> stored = page::stored(key);
  ControlKeyScans scans{};
  std::string problem;
  if (stored && parse_keys(*stored, scans, problem)) {
    for (size_t slot = 0; slot < scans.size(); ++slot) {
      program_->CONTROL_KEYS[slot + 1] = static_cast<int16_t>(program_->KEY_TABLE_BASE + scans[slot]);
    }
    note_in_replay("The control keys came from this browser; the headless host starts with the default ones:", *stored);
  } else if (stored) {
    set_aside(key, *stored, "control keys", problem);
  }
  const ControlScans now = control_scans_now();
  saved_keys_ = ControlKeyScans{now.left, now.right, now.jump, now.pause};
}

std::string WebHost::records_text() const { return program_ != nullptr ? format_records(program_->records) : ""; }

// A replay says, in comment lines, what besides its keys the session started from.
void WebHost::note_in_replay(std::string_view what, const std::string& text) {
  replay_ << "# " << what << "\n";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) replay_ << "#   " << line << "\n";
}

void WebHost::screen(uint64_t tick, std::string_view name) {
  trace_.screen(tick, name);
  if (!keys_restored_ && program_ != nullptr && name == screen_name(Screen::MAIN_MENU)) restore_keys();
}

// What changed in the tables is written back at once, so that a closed tab loses nothing.
void WebHost::keep_saved() {
  if (program_ == nullptr) return;
  const std::string records = format_records(program_->records);
  if (records != saved_records_ && page::store(std::string(RECORDS_STORAGE_KEY), records)) saved_records_ = records;
  if (!saved_keys_) return;
  const ControlScans now = control_scans_now();
  const ControlKeyScans keys{now.left, now.right, now.jump, now.pause};
  if (keys != *saved_keys_ && page::store(std::string(KEYS_STORAGE_KEY), format_keys(keys))) saved_keys_ = keys;
}

void WebHost::clock_tick(Machine& machine, uint64_t tick) {
  machine_ = &machine;
  keep_pace(machine);
  for (; next_script_event_ < script_.size() && script_[next_script_event_].tick <= tick; ++next_script_event_) {
    hand_over(machine, tick, KeyInput{KeyInputKind::Key, script_[next_script_event_].key});
  }
  if (!keys_.empty()) {
    for (const KeyInput& input : keys_.take_for_tick()) hand_over(machine, tick, input);
  }
  keep_saved();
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

void WebHost::present(const Machine& machine) {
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

void WebHost::hand_over(Machine& machine, uint64_t tick, const KeyInput& input) {
  recorder_.record(tick, input, machine.scan_code_of(input.event), machine.keyboard().connected() == nullptr);
  if (input.kind == KeyInputKind::ReleaseAll) {
    machine.release_all_keys();
  } else {
    machine.key_event(input.event);
  }
}

void WebHost::focus_lost() {
  keys_.focus_lost();
  for (auto& [index, pad] : pads_) pad.forget();
}

ControlScans WebHost::control_scans_now() const {
  if (program_ == nullptr) return {};
  return control_scans(program_->CONTROL_KEYS, program_->KEY_TABLE_BASE);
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
  keep_saved();
  if (!trace_.finish()) {
    error = "writing the trace failed";
    return false;
  }
  return true;
}

}  // namespace rebote
