// The game in a window: SDL and the window opened, then the start-up sequence with the window host.
#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>

#include "host/live/key_record.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/window_host.h"
#include "host/sdl/window_view.h"
#include "media/write_check.h"
#include "session/session.h"
#include "session/start_command.h"
#include "session/stop_signal.h"

namespace rebote {

namespace {

constexpr int EXIT_NO_WINDOW = 1;
constexpr std::string_view TIMING_VARIABLE = "REBOTE_TIMING";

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

// The file a window run writes besides the high scores and the trace: the keys pressed.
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
      recorder_.emplace(record_);
    }
    return true;
  }
  KeyRecorder* recorder() { return recorder_ ? &*recorder_ : nullptr; }
  // False, with `error`, when the file could not be written to the end.
  bool finish(std::string& error) {
    if (!record_.is_open()) return true;
    record_.close();
    if (record_) return true;
    error = write_error(record_path_, errno);
    return false;
  }

 private:
  std::string record_path_;
  std::ofstream record_;
  std::optional<KeyRecorder> recorder_;
};

// The window host as the start-up sequence sees it.
class WindowSession : public SessionHost {
 public:
  WindowSession(WindowView& view, const SessionOptions& options, WindowHost::Clock::time_point started,
                std::string_view language)
      : view_(view), options_(options), started_(started), notices_(window_notices(language)) {}

  bool open(std::vector<ScriptEvent> script, std::string& error) override {
    if (!files_.open(options_, error)) return false;
    host_.emplace(view_, audio_, options_.sound, timing_wanted(), started_, files_.recorder());
    host_->play_script(std::move(script));
    host_->say_notices_as(notices_);
    return true;
  }
  Host& host() override { return *host_; }
  void watch(const RunningProgram& running) override { host_->attach(running.view, running.machine); }
  bool finish(const Machine&, std::string& error) override {
    audio_.close();
    return files_.finish(error);
  }

 private:
  WindowView& view_;
  const SessionOptions& options_;
  WindowHost::Clock::time_point started_;
  WindowNotices notices_;
  KeyRecordFile files_;
  SdlAudio audio_;
  std::optional<WindowHost> host_;
};

}  // namespace

int run_window(const SessionOptions& options, const std::filesystem::path& executable) {
  const auto started = WindowHost::Clock::now();
  const RunPlan plan = window_plan(options, executable, saved_data_folders(), environment_locale());
  if (const std::string problem = check_run_files(options, plan); !problem.empty()) {
    return usage_error(problem, std::cerr);
  }
  catch_stop_signals();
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
  WindowSession session(view, options, started, plan.language);
  return run_session(plan, session, std::cerr);
}

}  // namespace rebote
