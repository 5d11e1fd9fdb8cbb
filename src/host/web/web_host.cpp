// The browser host: the machine's virtual time kept in step with the wall clock (or run as fast as the page
// allows), keys, touch and gamepads handed over at clock ticks, pictures and sound handed to the page, and the
// high scores and control keys kept in the page's storage.
#include "host/web/web_host.h"

#include <algorithm>
#include <fstream>
#include <span>

#include "adapters/record_file.h"
#include "adapters/trace_writer.h"
#include "host/web/page.h"
#include "platform/runtime_error.h"
#include "session/saved_data.h"
#include "shell/program.h"

namespace rebote {

namespace {

// Virtual time may run this far ahead of the wall clock before the main flow sleeps until the moment it has
// reached is due, and hands over its picture then. Behind, the page still gets each tick's picture
// and a turn, and a turn at least this often.
constexpr WallClock::Clock::duration PACE_SLACK = std::chrono::milliseconds(2);
constexpr double LONGEST_WITHOUT_TURN_MS = 50.0;
// Fast runs read the wall clock once every this much virtual time (2 ms), and let the page have its turn
// once every this many milliseconds of wall time.
constexpr uint64_t WALL_CHECK_CLOCKS = TIMER_INPUT_HZ / 500;
constexpr double FAST_TURN_INTERVAL_MS = 40.0;
constexpr uint8_t OPAQUE_ALPHA = 255;
// While a watched replay is paused the page gets a turn this often.
constexpr double PAUSED_POLL_MS = 30.0;

// Rows `rows` of `frame` into `rgba`, which holds the whole frame.
void to_rgba(const Frame& frame, RowSpan rows, std::vector<uint8_t>& rgba) {
  rgba.resize(frame.pixels.size() * 4);
  const size_t end = static_cast<size_t>(rows.end) * static_cast<size_t>(frame.width);
  for (size_t i = static_cast<size_t>(rows.first) * static_cast<size_t>(frame.width); i < end; ++i) {
    const uint32_t pixel = frame.pixels[i];
    rgba[4 * i] = static_cast<uint8_t>(pixel >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(pixel >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(pixel);
    rgba[4 * i + 3] = OPAQUE_ALPHA;
  }
}

}  // namespace

WebHost::WebHost(const SessionOptions& options, std::vector<ScriptEvent> script, std::string& error)
    : options_(options) {
  input_.play_script(std::move(script));
  if (!options_.fast) sound_.emplace(options_.sample_rate_hz, options_.sound);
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

void WebHost::watch(const RunningProgram& running) {
  program_ = &running.view;
  trace_ = running.trace;
  input_.attach(running.view, running.machine);
}

void WebHost::watch_replay(WatchState& state) { watch_ = &state; }

void WebHost::watch_key(uint8_t usage) {
  const WatchKey key = watch_key_of(usage);
  if (watch_ == nullptr || key == WatchKey::None) return;
  apply_watch_key(*watch_, key, tick_now());
  restart_pace(clocks_);
}

void WebHost::watch_seek(uint64_t tick) {
  if (watch_ == nullptr) return;
  watch_->seek_to = tick;
  restart_pace(clocks_);
}

bool WebHost::flush_trace() { return trace_ == nullptr || trace_->flush(); }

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

// The start-up keeps the high scores in their file as soon as a record is put in; once the program says it has
// saved them, the page's storage follows, under the lock all tabs share: what another tab stored meanwhile is
// read again and this run's new records are put into it, as runs of the native program merge into the records
// file.
void WebHost::keep_records() {
  if (watching() || records_unkept_ || program_ == nullptr || program_->records_saved() == records_kept_at_) return;
  std::string error;
  const std::optional<std::string> text = read_small_file(KEPT_RECORDS.path, error);
  if (!text) return;
  records_kept_at_ = program_->records_saved();
  if (*text == kept_records_) return;
  const std::string key(KEPT_RECORDS.storage_key);
  page::lock_records();
  std::string problem;
  const std::optional<std::string> merged = merged_records(page::stored(key), *text, kept_records_, problem);
  const bool stored = merged && page::store(key, *merged);
  page::unlock_records();
  if (stored) {
    kept_records_ = *text;
    return;
  }
  records_unkept_ = true;
  records_refused_ = merged.has_value();  // the page has said why
  if (!merged) page::report("rebote: " + key + " is no high-score table now (" + problem + "); left as it is");
}

// Redefined keys are kept at the page's next turn, so that a closed tab loses nothing; stored keys that could not be
// read are left as they are (the start-up has said so).
void WebHost::keep_keys() {
  if (watching() || program_ == nullptr || keys_foreign_ || !program_->starting_keys()) return;
  if (program_->keys_redefined() == keys_kept_at_) return;
  const ControlKeyScans scans = program_->control_scans();
  if (!kept_keys_) kept_keys_ = *program_->starting_keys();
  if (scans != *kept_keys_ && !page::store(std::string(KEPT_KEYS.storage_key), keys_text(scans))) return;
  kept_keys_ = scans;
  keys_kept_at_ = program_->keys_redefined();
}

void WebHost::clock_tick(Machine& machine, uint64_t tick) {
  machine_ = &machine;
  if (!options_.fast && !watching() && tick > presented_tick_ + 1) {  // the page never had the last tick's picture
    skipped_ticks_ += tick - 1 - presented_tick_;
    presented_tick_ = tick - 1;
  }
  keep_pace(machine);
  if (watching()) hold_while_paused(machine);
  if (watching()) hold_at_live_edge(machine, tick);
  input_.hand_over_keys(machine, tick);
  if (options_.stop_tick && tick >= *options_.stop_tick) throw RunEnded(0);
}

void WebHost::waited(Machine& machine) { keep_pace(machine); }

// Live: once virtual time is ahead of the wall clock, the main flow sleeps until the machine's present moment is
// due (while the tab is hidden, until it shows again; the wall clock then starts again from where it is, without
// catching up), and the page gets the picture and the sound of that moment, to draw at its next display frame. Behind, the page gets them at each new tick and a turn at once: a picture the next one
// replaces before its frame is never drawn. Fast: the page has its turn now and then.
void WebHost::keep_pace(Machine& machine) {
  clocks_ = machine.now_clocks();
  if (watching() && seeking(machine)) return;
  if (options_.fast) {
    let_page_run(clocks_);
    return;
  }
  const uint64_t clocks = paced_clocks(clocks_);
  const bool ahead =
      wall_clock_.sleep_needed(clocks, WallClock::Clock::now(), PACE_SLACK) > WallClock::Clock::duration::zero();
  const bool tick_shown = machine.tick() == presented_tick_;
  if (!ahead && tick_shown && page::now_ms() - page_ran_ms_ < LONGEST_WITHOUT_TURN_MS) return;
  if (ahead) {
    page::sleep_until(page_ms_of(wall_clock_.due(clocks)));
    present(machine);
  } else {
    present(machine);
    page::yield_to_page();
  }
  page_ran_ms_ = page::now_ms();
}

// A seek forward runs the machine unpaced and unseen until it gets there, the page having its turn now and then;
// one backward starts the replay again.
bool WebHost::seeking(Machine& machine) {
  if (!watch_->seek_to) return false;
  if (watch_->live_until && *watch_->seek_to > *watch_->live_until) watch_->seek_to = *watch_->live_until;
  const uint64_t tick = machine.tick();
  if (*watch_->seek_to < tick) throw WatchRestart{*watch_->seek_to};
  if (tick < *watch_->seek_to) {
    if (page::now_ms() - page_ran_ms_ >= FAST_TURN_INTERVAL_MS) {
      page::yield_to_page();
      page_ran_ms_ = page::now_ms();
    }
    return true;
  }
  watch_->seek_to.reset();
  restart_pace(machine.now_clocks());
  return false;
}

// A pause holds the machine's clock where it is while the page goes on answering.
void WebHost::hold_while_paused(Machine& machine) {
  if (!watch_->paused || watch_->seek_to) return;
  while (watch_->paused && !watch_->seek_to) {
    present(machine);
    page::sleep_until(page::now_ms() + PAUSED_POLL_MS);
  }
  restart_pace(machine.now_clocks());
}

// A game watched as it is played waits at the last tick whose keys have come, the page answering meanwhile.
void WebHost::hold_at_live_edge(Machine& machine, uint64_t tick) {
  if (!watch_->live_until || tick < *watch_->live_until) return;
  while (watch_->live_until && tick >= *watch_->live_until && !watch_->seek_to) {
    present(machine);
    page::sleep_until(page::now_ms() + PAUSED_POLL_MS);
  }
  restart_pace(machine.now_clocks());
}

// The wall clock starts again from now at the speed of the moment.
void WebHost::restart_pace(uint64_t clocks) {
  speed_from_clocks_ = clocks;
  wall_clock_ = WallClock{WEB_LONGEST_LAG};
}

uint64_t WebHost::paced_clocks(uint64_t clocks) const {
  if (watch_ == nullptr) return clocks;
  if (clocks < speed_from_clocks_) return 0;
  return static_cast<uint64_t>(static_cast<double>(clocks - speed_from_clocks_) / watch_->speed());
}

double WebHost::page_ms_of(WallClock::Clock::time_point when) {
  return page::now_ms() + std::chrono::duration<double, std::milli>(when - WallClock::Clock::now()).count();
}

PageInput WebHost::input_state() const {
  if (machine_ == nullptr || program_ == nullptr) return PageInput::Play;
  if (machine_->reading_line()) return PageInput::Text;
  if (machine_->keyboard().connected() == nullptr) return PageInput::AnyKey;
  return program_->screen() == Screen::MAIN_MENU ? PageInput::Menu : PageInput::Play;
}

bool WebHost::paused() const { return program_ != nullptr && program_->paused(); }

Pacing WebHost::pacing() const {
  return Pacing{skipped_ticks_, std::chrono::duration<double, std::milli>(wall_clock_.time_given_up()).count()};
}

void WebHost::let_page_run(uint64_t clocks) {
  if (clocks - wall_checked_clocks_ < WALL_CHECK_CLOCKS) return;
  wall_checked_clocks_ = clocks;
  if (page::now_ms() - page_ran_ms_ < FAST_TURN_INTERVAL_MS) return;
  if (machine_ != nullptr) present(*machine_);
  page::yield_to_page();
  page_ran_ms_ = page::now_ms();
}

// Each time the page gets its turn it also gets what changed of the high scores and the keys.
void WebHost::present(const Machine& machine) {
  presented_tick_ = machine.tick();
  keep_records();
  keep_keys();
  render_sound_until(machine.now_clocks());
  const bool heard = watch_ == nullptr || (!watch_->paused && watch_->speed() == 1 && !watch_->seek_to);
  if (!heard) pending_samples_.clear();  // a replay watched is silent paused or at another speed
  if (!pending_samples_.empty()) {
    page::play_samples(pending_samples_.data(), pending_samples_.size());
    pending_samples_.clear();
  }
  const Display& display = machine.display;
  const uint64_t now = machine.now_clocks();
  if (!shown_.changed(display, now)) return;
  if (!shown_.same_mode(display)) {
    render_frame(display, now, frame_);
    changed_.assign(1, RowSpan{0, frame_.height});
  } else {
    shown_.changed_rows(display, now, changed_);
    for (const RowSpan& rows : changed_) render_frame_rows(display, now, rows.first, rows.end, frame_);
  }
  shown_.remember(display, now);
  if (changed_.empty()) return;
  for (const RowSpan& rows : changed_) to_rgba(frame_, rows, rgba_);
  const double due_ms = options_.fast ? 0.0 : page_ms_of(wall_clock_.due(paced_clocks(now)));
  page::show_frame(rgba_.data(), frame_.width, frame_.height, RowSpan{changed_.front().first, changed_.back().end},
                   due_ms);
}

const std::vector<uint8_t>& WebHost::screen_now(int& width, int& height) {
  if (machine_ == nullptr) {
    screen_rgba_.clear();
    width = height = 0;
    return screen_rgba_;
  }
  render_frame(machine_->display, machine_->now_clocks(), screen_);
  to_rgba(screen_, RowSpan{0, screen_.height}, screen_rgba_);
  width = screen_.width;
  height = screen_.height;
  return screen_rgba_;
}

void WebHost::render_sound_until(uint64_t clocks) {
  if (!sound_) return;
  sound_->render_until(clocks, NO_SAMPLE_LIMIT, [this](std::span<const int16_t> chunk) {
    pending_samples_.insert(pending_samples_.end(), chunk.begin(), chunk.end());
    return true;
  });
}

void WebHost::speaker(uint64_t at_clocks, uint16_t divisor) {
  if (!sound_) return;
  render_sound_until(at_clocks);
  sound_->speaker(at_clocks, divisor);
}

}  // namespace rebote
