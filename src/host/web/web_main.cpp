// The game in a browser tab: the page's arguments read against the options table, the start-up sequence with the
// browser host, and the calls the page makes.
#include <emscripten.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/web/page.h"
#include "host/web/web_host.h"
#include "platform/machine.h"
#include "session/options.h"
#include "session/session.h"

namespace rebote {

namespace {

// The data files are embedded in the program's memory-held files; the trace is kept there, where the page reads it.
constexpr const char* WEB_DATA_FOLDER = "/data";
constexpr const char* TRACE_PATH = "/rebote-trace.jsonl";

// The session the page's calls go to while the program runs.
WebHost* running_host = nullptr;

// What the page can still ask for once the run has ended.
struct LastState {
  std::string replay;
  std::vector<uint8_t> screen;
  int width = 0;
  int height = 0;
  uint64_t tick = 0;
};
LastState last_state;

// The state of the replay watched, kept across its restarts; the page may set how far a live game's keys are
// known before the run starts.
WatchState watched_state;

// Texts handed to the page stay here until the next one.
std::string handed_text;

// The page's arguments, which it makes from its query (--script FILE, --watch FILE, --ticks N, --fast,
// --volume 0..100, --mute, --sample-rate HZ, --language CODE). Returns an error message, empty when all is well.
std::string read_arguments(const std::vector<std::string_view>& args, SessionOptions& options) {
  CommandLine line;
  std::string problem = parse_command_line(args, line);
  if (problem.empty()) problem = apply_page_options(line, options);
  return problem;
}

// The browser host as the start-up sequence sees it.
class WebSession : public SessionHost {
 public:
  // `watched`: the run is a replay watched in that state.
  WebSession(const SessionOptions& options, WatchState* watched) : options_(options), watched_(watched) {}

  bool open(std::vector<ScriptEvent> script, std::string& error) override {
    host_.emplace(options_, std::move(script), error);
    if (!host_->ok()) return false;
    if (watched_ != nullptr) host_->watch_replay(*watched_);
    running_host = &*host_;
    return true;
  }
  Host& host() override { return *host_; }
  void watch(const RunningProgram& running) override { host_->watch(running); }
  std::string recorded_keys() const override { return host_->replay(); }
  void game_started() override { page::game_started(); }
  void game_finished(const std::string& replay, const std::filesystem::path&) override { page::game_finished(replay); }
  void game_progress(const std::string& replay, uint64_t tick) override { page::game_progress(replay, tick); }

  bool finish(const Machine& machine, std::string& error) override {
    host_->finish(machine);
    last_state.replay = host_->replay();
    last_state.screen = host_->screen_now(last_state.width, last_state.height);
    last_state.tick = machine.tick();
    running_host = nullptr;
    if (!host_->records_refused()) return true;
    error = "the browser's storage did not keep the high scores (" + std::string(KEPT_RECORDS.storage_key) +
            "): this visit's new ones are lost";
    return false;
  }

 private:
  const SessionOptions& options_;
  WatchState* watched_;
  std::optional<WebHost> host_;
};

// The whole run; returns the exit status.
int run_web(const std::vector<std::string_view>& args) {
  SessionOptions options;
  if (const std::string problem = read_arguments(args, options); !problem.empty()) {
    std::cerr << "rebote: " << problem << "\n";  // stderr is shown on the page
    return EXIT_BAD_USAGE;
  }
  std::error_code failed;
  std::filesystem::create_directories(SAVED_FOLDER, failed);
  std::filesystem::current_path(SAVED_FOLDER, failed);
  RunPlan plan;
  plan.script_path = options.script_path;
  plan.trace_path = TRACE_PATH;
  plan.records_path = KEPT_RECORDS.path;
  plan.keys_path = KEPT_KEYS.path;
  plan.data_folders = {WEB_DATA_FOLDER};
  if (!options.language.empty()) plan.language = options.language;
  plan.games_random_state = options.random_state;
  plan.keep_games = !options.watch;  // the page keeps the last games as replays; watching one keeps nothing
  if (options.watch) {
    plan.records_path.clear();
    plan.keys_path.clear();
  }
  WatchState& watched = watched_state;
  for (;;) {
    try {
      WebSession session(options, options.watch ? &watched : nullptr);
      const int status = run_session(plan, session, std::cerr);
      running_host = nullptr;
      return status;
    } catch (const WatchRestart& restart) {
      running_host = nullptr;  // a seek back: the replay again from its start, at once to that tick
      watched.seek_to = restart.tick > 0 ? std::optional<uint64_t>(restart.tick) : std::nullopt;
    }
  }
}

}  // namespace

}  // namespace rebote

int main(int argc, char** argv) {
  const int status = rebote::run_web(std::vector<std::string_view>(argv + std::min(argc, 1), argv + argc));
  rebote::page::ended(status);
  return status;
}

// The calls the page makes, at any time; those about the running program do nothing before it starts.
extern "C" {

// A replay watched takes the viewer's keys as pause, speed and seeking; none reaches the game.
EMSCRIPTEN_KEEPALIVE void web_key(int usage, int down) {
  if (rebote::running_host == nullptr || usage <= 0 || usage >= rebote::KEY_POSITIONS) return;
  if (!rebote::running_host->watching()) {
    rebote::running_host->input().key(static_cast<uint8_t>(usage), down != 0);
  } else if (down != 0) {
    rebote::running_host->watch_key(static_cast<uint8_t>(usage));
  }
}

// A replay watched goes at once to `tick` (the scrub bar).
EMSCRIPTEN_KEEPALIVE void web_watch_seek(double tick) {
  if (rebote::running_host != nullptr && tick >= 0) rebote::running_host->watch_seek(static_cast<uint64_t>(tick));
}

// A game watched as it is played: the script lines of its keys that have come since (whole lines, after those
// handed before; the page keeps the script's file whole too, for a seek back), known up to `until_tick`; a
// negative `until_tick` when the game is over and its keys are all there. Told before the run starts, the
// replay goes at once to `until_tick`.
EMSCRIPTEN_KEEPALIVE void web_watch_more(const char* lines, double until_tick) {
  rebote::ScriptError problem;
  const std::vector<rebote::ScriptEvent> events = rebote::parse_script(lines, problem);
  if (problem.line != 0) {
    rebote::page::report("the live game's keys could not be read: " + problem.message);
    return;
  }
  if (rebote::running_host != nullptr) rebote::running_host->watch_more(events);
  rebote::WatchState& state = rebote::watched_state;
  if (until_tick < 0) {
    state.live_until.reset();
    return;
  }
  // Told before the run starts, the watcher joins the game where it stands: at once (unseen) to that tick.
  if (rebote::running_host == nullptr && !state.live_until) state.seek_to = static_cast<uint64_t>(until_tick);
  state.live_until = std::max(state.live_until.value_or(0), static_cast<uint64_t>(until_tick));
}

// Where a replay watched stands, into `out`: 1 when it is one, 1 while paused, the speed, the tick a seek is
// going to (-1 when none).
EMSCRIPTEN_KEEPALIVE void web_watch_state(double* out) {
  const rebote::WatchState* state = rebote::running_host != nullptr ? rebote::running_host->watch_state() : nullptr;
  out[0] = state != nullptr ? 1 : 0;
  out[1] = state != nullptr && state->paused ? 1 : 0;
  out[2] = state != nullptr ? state->speed() : 1;
  out[3] = state != nullptr && state->seek_to ? static_cast<double>(*state->seek_to) : -1;
}

EMSCRIPTEN_KEEPALIVE void web_key_kept(int usage) {
  if (rebote::running_host != nullptr && usage > 0 && usage < rebote::KEY_POSITIONS) {
    rebote::running_host->input().keep_from_machine(static_cast<uint8_t>(usage));
  }
}

EMSCRIPTEN_KEEPALIVE void web_text(const char* utf8) {
  if (rebote::running_host != nullptr && !rebote::running_host->watching()) rebote::running_host->input().text(utf8);
}

EMSCRIPTEN_KEEPALIVE void web_focus_lost() {
  if (rebote::running_host != nullptr) rebote::running_host->input().focus_lost();
}

// `button`: 0 d-pad left, 1 d-pad right, 2 south, 3 Start, 4 Back.
EMSCRIPTEN_KEEPALIVE void web_pad_button(int pad, int button, int down) {
  if (rebote::running_host != nullptr && !rebote::running_host->watching() && button >= 0 &&
      button <= static_cast<int>(rebote::PadButton::Back)) {
    rebote::running_host->input().pad_button(pad, static_cast<rebote::PadButton>(button), down != 0);
  }
}

// `x`: the left stick across, -32768 (left) .. 32767 (right).
EMSCRIPTEN_KEEPALIVE void web_pad_stick(int pad, int x) {
  if (rebote::running_host != nullptr && !rebote::running_host->watching()) {
    rebote::running_host->input().pad_stick(pad, x);
  }
}

EMSCRIPTEN_KEEPALIVE void web_pad_gone(int pad) {
  if (rebote::running_host != nullptr) rebote::running_host->input().pad_gone(pad);
}

EMSCRIPTEN_KEEPALIVE const char* web_replay() {
  rebote::handed_text = rebote::running_host != nullptr ? rebote::running_host->replay() : rebote::last_state.replay;
  return rebote::handed_text.c_str();
}

// The trace file holds every line so far once this returns 1.
EMSCRIPTEN_KEEPALIVE int web_flush_trace() {
  return rebote::running_host == nullptr || rebote::running_host->flush_trace() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE double web_tick() {
  return static_cast<double>(rebote::running_host != nullptr ? rebote::running_host->tick_now()
                                                             : rebote::last_state.tick);
}

// What the page offers for what the program waits for: 0 the play buttons, 1 the menu's choices, 2 a key to go
// on, 3 typing a line.
EMSCRIPTEN_KEEPALIVE int web_input_state() {
  return rebote::running_host != nullptr ? static_cast<int>(rebote::running_host->input_state()) : 0;
}

// 1 while the game is held in its pause.
EMSCRIPTEN_KEEPALIVE int web_paused() {
  return rebote::running_host != nullptr && rebote::running_host->paused() ? 1 : 0;
}

// How live play kept up so far: ticks whose picture the page never got, then milliseconds given up far
// behind, into `out`.
EMSCRIPTEN_KEEPALIVE void web_pacing(double* out) {
  const rebote::Pacing pacing = rebote::running_host != nullptr ? rebote::running_host->pacing() : rebote::Pacing{};
  out[0] = static_cast<double>(pacing.skipped_ticks);
  out[1] = pacing.lost_ms;
}

// The screen now as RGBA; its size into `size` (width, height).
EMSCRIPTEN_KEEPALIVE const uint8_t* web_screen(int* size) {
  if (rebote::running_host != nullptr) return rebote::running_host->screen_now(size[0], size[1]).data();
  size[0] = rebote::last_state.width;
  size[1] = rebote::last_state.height;
  return rebote::last_state.screen.data();
}

}  // extern "C"
