// The game in a window: SDL and the window opened, then the start-up sequence with the window host.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <curl/curl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

#include "host/live/key_record.h"
#include "host/live/tee_stream.h"
#include "host/sdl/board_client.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/window_host.h"
#include "host/sdl/window_view.h"
#include "media/script.h"
#include "media/write_check.h"
#include "replay/replay_verifier.h"
#include "session/session.h"
#include "session/start_command.h"
#include "session/stop_signal.h"

namespace rebote {

namespace {

constexpr int EXIT_NO_WINDOW = 1;
constexpr int EXIT_RUN_FAILED = 1;

// libcurl's global state for the run's requests to a world table, when it has one.
class BoardLibrary {
 public:
  explicit BoardLibrary(bool wanted) : ready_(wanted && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~BoardLibrary() {
    if (ready_) curl_global_cleanup();
  }
  BoardLibrary(const BoardLibrary&) = delete;
  BoardLibrary& operator=(const BoardLibrary&) = delete;
  bool ready() const { return ready_; }

 private:
  bool ready_;
};
constexpr std::string_view TIMING_VARIABLE = "REBOTE_TIMING";
// Where a finished game was kept is said in the title bar this long.
constexpr std::chrono::seconds REPLAY_NOTICE{3};

constexpr size_t KEPT_NAME_DATE_DIGITS = 8;  // a kept replay's name starts YYYYMMDD

// The day a replay was played: the one its kept file's name gives ("YYYYMMDD-HHMMSS-SCORE.replay"), else the day
// the file was last written; as YYYY-MM-DD.
std::string replay_day(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.size() > KEPT_NAME_DATE_DIGITS &&
      std::all_of(name.begin(), name.begin() + KEPT_NAME_DATE_DIGITS, [](char c) { return c >= '0' && c <= '9'; })) {
    return name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2);
  }
  struct stat status = {};
  if (::stat(path.c_str(), &status) != 0) return {};
  std::tm local{};
  localtime_r(&status.st_mtime, &local);
  char day[sizeof "YYYY-MM-DD"] = {};
  return std::strftime(day, sizeof day, "%Y-%m-%d", &local) != 0 ? day : "";
}

// Whose game a replay holds, as its verifier finds it from its keys: the name typed and the score, then the day.
std::string whose_game(const std::string& path, const WindowNotices& words) {
  std::string text;
  std::string error;
  if (!read_script_text(path, text, error)) return {};
  const VerifyResult game = verify_replay(text);
  std::string whose = game.name;
  if (game.score > 0) whose += (whose.empty() ? "" : " ") + std::to_string(game.score) + " " + words.points;
  const std::string day = replay_day(path);
  if (!day.empty()) whose += (whose.empty() ? "" : " ") + day;
  return whose;
}

// SDL's drivers that show nothing: without a display SDL falls back on one of
// them, which counts as no display unless SDL_VIDEODRIVER asks for it.
bool invisible_driver(std::string_view driver) {
  if (driver != "offscreen" && driver != "dummy") return false;
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  return wanted == nullptr || driver != wanted;
}

// SDL is set up for as long as this lives.
class SdlVideo {
 public:
  SdlVideo() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C and SIGTERM end the run as in the headless host
    WindowView::name_the_program();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      problem_ = SDL_GetError();
    } else if (const char* driver = SDL_GetCurrentVideoDriver(); driver == nullptr || invisible_driver(driver)) {
      problem_ = std::string("SDL found only its ") + (driver != nullptr ? driver : "null") + " driver";
    } else {
      SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // without it the keyboard still plays
    }
  }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;
  ~SdlVideo() { SDL_Quit(); }
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  std::string problem_;
};

// The view as the window's options name it.
ViewOptions view_options(const ViewSettings& settings) {
  ViewOptions view;
  view.scale = settings.scale;
  view.fullscreen = settings.fullscreen;
  view.aspect = settings.aspect == "square"    ? Aspect::Square
                : settings.aspect == "stretch" ? Aspect::Stretch
                                               : Aspect::FourThree;
  view.integer_scale = settings.integer_scale;
  view.filter = settings.filter == "nearest" ? Filter::Nearest : Filter::Sharp;
  view.vsync = settings.vsync;
  return view;
}

bool timing_wanted() {
  const char* value = std::getenv(std::string(TIMING_VARIABLE).c_str());
  return value != nullptr && std::string_view(value) == "1";
}

// The file a window run writes besides the high scores and the trace: the keys pressed, kept in memory as well
// for the replays of its games.
class KeyRecordFile {
 public:
  // On failure `error` says why.
  bool open(const SessionOptions& options, std::string& error) {
    if (!options.record_path.empty()) {
      record_path_ = options.record_path;
      record_.open(record_path_, std::ios::binary | std::ios::trunc);
      if (!record_) {
        error = write_error(record_path_, errno);
        return false;
      }
    }
    keys_out_.emplace(record_.is_open() ? &record_ : nullptr, &keys_);
    recorder_.emplace(*keys_out_);
    return true;
  }
  KeyRecorder* recorder() { return recorder_ ? &*recorder_ : nullptr; }
  std::string recorded_keys() const { return keys_.str(); }
  // False, with `error`, when the file could not be written to the end.
  bool finish(std::string& error) {
    if (!record_.is_open()) return true;
    const bool written = keys_out_ && !keys_out_->bad();
    record_.close();
    if (record_ && written) return true;
    error = write_error(record_path_, errno);
    return false;
  }

 private:
  std::string record_path_;
  std::ofstream record_;
  std::ostringstream keys_;
  std::optional<TeeStream> keys_out_;
  std::optional<KeyRecorder> recorder_;
};

// The window host as the start-up sequence sees it.
class WindowSession : public SessionHost {
 public:
  // `watch_from`: the run is a replay watched, starting by going at once to that tick. `language`: the one of
  // the title bar's notices.
  WindowSession(WindowView& view, const SessionOptions& options, WindowHost::Clock::time_point started,
                std::optional<uint64_t> watch_from, std::string_view language)
      : view_(view),
        options_(options),
        started_(started),
        watch_from_(watch_from),
        notices_(window_notices(language)) {}

  bool open(std::vector<ScriptEvent> script, std::string& error) override {
    if (!files_.open(options_, error)) return false;
    host_.emplace(view_, audio_, options_.sound, timing_wanted(), started_, files_.recorder());
    if (!options_.board_url.empty()) {
      board_.emplace(options_.board_url, notices_);
      host_->show_notices_of(&*board_);
    }
    host_->play_script(std::move(script));
    host_->say_notices_as(notices_);
    host_->keep_choices_in(options_.window_state_path);
    if (watch_from_) host_->watch_replay(*watch_from_, whose_game(options_.script_path, notices_));
    return true;
  }
  Host& host() override { return *host_; }
  void watch(const RunningProgram& running) override { host_->attach(running.view, running.machine); }
  std::string recorded_keys() const override { return files_.recorded_keys(); }
  void game_started() override {
    if (board_) board_->game_started();
  }
  void game_finished(const std::string& replay, const std::filesystem::path& path) override {
    if (!path.empty()) {
      std::cerr << "rebote: the game is kept as a replay in " << path.string() << std::endl;
      view_.say(notices_.game_kept + " " + path.filename().string(), WindowHost::Clock::now() + REPLAY_NOTICE);
    }
    if (board_) board_->game_finished(replay);
  }
  void game_progress(const std::string& replay, uint64_t tick) override {
    if (board_) board_->game_progress(replay, tick);
  }
  bool finish(const Machine&, std::string& error) override {
    audio_.close();
    board_.reset();  // what is under way is given up
    return files_.finish(error);
  }

 private:
  WindowView& view_;
  const SessionOptions& options_;
  WindowHost::Clock::time_point started_;
  std::optional<uint64_t> watch_from_;
  WindowNotices notices_;
  KeyRecordFile files_;
  SdlAudio audio_;
  std::optional<BoardClient> board_;
  std::optional<WindowHost> host_;
};

}  // namespace

int run_window(const SessionOptions& options, const std::filesystem::path& executable) {
  const auto started = WindowHost::Clock::now();
  const SavedDataFolders folders = saved_data_folders();
  if (options.daily && (options.board_url.empty() || options.watch)) {
    return usage_error(options.watch ? "--daily plays a game and --watch shows one: give one of them"
                                     : "--daily plays the game of the day of a world table: give --board URL",
                       std::cerr);
  }
  RunPlan plan = window_plan(options, executable, folders, environment_locale());
  if (const std::string problem = check_run_files(options, plan); !problem.empty()) {
    return usage_error(problem, std::cerr);
  }
  catch_stop_signals();
  for (const std::string& note : ignored_folder_variables()) std::cerr << "rebote: " << note << "\n";
  if (const std::string note = unkept_data_note(options, folders); !note.empty())
    std::cerr << "rebote: " << note << "\n";
  const BoardLibrary board_library(!options.board_url.empty());
  if (options.daily) {
    std::string date, failure;
    plan.games_random_state =
        board_library.ready() ? BoardClient::daily_state(options.board_url, date, failure) : std::nullopt;
    if (stop_signal() != 0) return EXIT_SIGNAL_BASE + stop_signal();
    if (!plan.games_random_state) {
      std::cerr << "rebote: --daily: the world table gave no game of the day: "
                << (board_library.ready() ? failure : "no HTTP client") << "\n";
      return EXIT_RUN_FAILED;
    }
    std::cerr << "rebote: the game of the day " << date << " of the world table\n";
  }
  const SdlVideo video;
  if (!video.ok()) {
    std::cerr << "rebote: no display to open a window on (" << video.problem()
              << "); run 'rebote --headless' to play without one\n";
    return EXIT_NO_WINDOW;
  }
  WindowView view;
  std::string error;
  if (!view.open(view_options(options.view), error)) {
    std::cerr << "rebote: " << error << "; run 'rebote --headless' to play without a window\n";
    return EXIT_NO_WINDOW;
  }
  SDL_StartTextInput();
  int status = 0;
  std::optional<uint64_t> watch_from = options.watch ? std::optional<uint64_t>(0) : std::nullopt;
  for (;;) {
    try {
      WindowSession session(view, options, started, watch_from, plan.language);
      status = run_session(plan, session, std::cerr);
      break;
    } catch (const WatchRestart& restart) {
      watch_from = restart.tick;  // a seek back: the replay again from its start, at once to that tick
    }
  }
  return status;
}

}  // namespace rebote
