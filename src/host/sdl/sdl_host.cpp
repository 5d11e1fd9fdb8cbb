// The game in a window: the window host's command line and the run from start to end.
#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>

#include "host/sdl/sdl_audio.h"
#include "host/sdl/window_host.h"
#include "host/sdl/window_view.h"
#include "host/window/key_record.h"
#include "io/record_file.h"
#include "io/speaker_render.h"
#include "io/trace_writer.h"
#include "platform/machine.h"
#include "session/common_options.h"
#include "session/stop_signal.h"
#include "shell/data_list.h"
#include "shell/program.h"
#include "shell/run.h"

namespace rebote {

namespace {

constexpr int EXIT_NO_WINDOW = 1;
constexpr int MIN_WINDOW_SCALE = 1;
constexpr int MAX_WINDOW_SCALE = 12;
constexpr std::string_view TIMING_VARIABLE = "REBOTE_TIMING";

CommonOptions window_defaults() {
  CommonOptions options;
  options.volume_percent = DEFAULT_WINDOW_VOLUME_PERCENT;
  return options;
}

struct WindowOptions {
  CommonOptions common = window_defaults();
  ViewOptions view;
  std::string record_path;
};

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

int usage_error(const std::string& message) {
  std::cerr << "rebote: " << message << "\n"
            << "usage: rebote [--volume 0..100] [--mute] [--speaker-filter] [--scale N] [--fullscreen]\n"
            << "              [--aspect 4:3|square|stretch] [--integer-scale] [--filter sharp|nearest] [--no-vsync]\n"
            << "              [--record FILE] [--script FILE] [--trace FILE] [--records FILE]\n"
            << "       rebote --headless [OPTION]...   (no window: see the README)\n";
  return EXIT_BAD_USAGE;
}

// The options only the window has: how it shows the picture, and the key record.
class WindowOwnOptions : public HostOptions {
 public:
  explicit WindowOwnOptions(WindowOptions& options) : options_(options) {}

  bool take_switch(std::string_view arg) override {
    if (arg == "--fullscreen") {
      options_.view.fullscreen = true;
    } else if (arg == "--integer-scale") {
      options_.view.integer_scale = true;
    } else if (arg == "--no-vsync") {
      options_.view.vsync = false;
    } else {
      return false;
    }
    return true;
  }

  bool takes_value(std::string_view arg) const override {
    return arg == "--scale" || arg == "--aspect" || arg == "--filter" || arg == "--record";
  }

  std::string take_value(std::string_view arg, std::string_view value) override {
    if (arg == "--scale") {
      if (!parse_int(value, MIN_WINDOW_SCALE, MAX_WINDOW_SCALE, options_.view.scale)) {
        return "--scale takes 1.." + std::to_string(MAX_WINDOW_SCALE) + ", not '" + std::string(value) + "'";
      }
    } else if (arg == "--aspect") {
      return take_aspect(value);
    } else if (arg == "--filter") {
      return take_filter(value);
    } else if (arg == "--record") {
      options_.record_path = value;
    }
    return {};
  }

 private:
  std::string take_aspect(std::string_view value) {
    if (value == "4:3") {
      options_.view.aspect = Aspect::FourThree;
    } else if (value == "square") {
      options_.view.aspect = Aspect::Square;
    } else if (value == "stretch") {
      options_.view.aspect = Aspect::Stretch;
    } else {
      return "--aspect takes 4:3, square or stretch, not '" + std::string(value) + "'";
    }
    return {};
  }

  std::string take_filter(std::string_view value) {
    if (value == "sharp") {
      options_.view.filter = Filter::Sharp;
    } else if (value == "nearest") {
      options_.view.filter = Filter::Nearest;
    } else {
      return "--filter takes sharp or nearest, not '" + std::string(value) + "'";
    }
    return {};
  }

  WindowOptions& options_;
};

// Fills `options` from the arguments; returns an error message, empty when all is well.
std::string parse_options(int argc, char** argv, int first, WindowOptions& options) {
  WindowOwnOptions own(options);
  return parse_host_options(argc, argv, first, options.common, own);
}

SoundSettings sound_settings(const CommonOptions& options) {
  return SoundSettings{options.volume_percent, options.muted, options.speaker_filter};
}

bool timing_wanted() {
  const char* value = std::getenv(std::string(TIMING_VARIABLE).c_str());
  return value != nullptr && std::string_view(value) == "1";
}

// The files a window run writes besides the high scores: the keys pressed and the trace.
class SessionFiles {
 public:
  // On failure `error` says why.
  bool open(const WindowOptions& options, std::string& error) {
    if (!options.record_path.empty()) {
      record_.open(options.record_path, std::ios::binary | std::ios::trunc);
      if (!record_) {
        error = "cannot write " + options.record_path;
        return false;
      }
      recorder_.emplace(record_);
    }
    if (!options.common.trace_path.empty()) {
      // Written as the headless host writes it: a replay of the keys gives the very same file.
      trace_.emplace(options.common.trace_path, error);
      if (!trace_->ok()) return false;
    }
    return true;
  }
  KeyRecorder* recorder() { return recorder_ ? &*recorder_ : nullptr; }
  TraceSink* trace() { return trace_ ? &*trace_ : nullptr; }
  // False, with `error`, when a file could not be written to the end.
  bool finish(std::string& error) {
    bool ok = true;
    if (trace_ && !trace_->finish()) {
      error = "writing the trace failed";
      ok = false;
    }
    if (record_.is_open()) {
      record_.close();
      if (!record_ && ok) {
        error = "writing the key record failed";
        ok = false;
      }
    }
    return ok;
  }

 private:
  std::ofstream record_;
  std::optional<KeyRecorder> recorder_;
  std::optional<TraceWriter> trace_;
};

// The program in the open window; returns its exit status.
int run_in(WindowView& view, const WindowOptions& options, const std::string& executable,
           WindowHost::Clock::time_point started) {
  SessionFiles files;
  std::string error;
  if (!files.open(options, error)) return usage_error(error);
  std::vector<ScriptEvent> script;
  const std::string& script_path = options.common.script_path;
  if (!script_path.empty() && read_script_file(script_path, script, error) != ScriptRead::Ok) return usage_error(error);
  SdlAudio audio;
  WindowHost host(view, audio, sound_settings(options.common), timing_wanted(), started, files.recorder());
  Machine machine(host, DATA_LIST(), Files(default_data_folders(executable)));
  ScreenWatch screens(files.trace());
  Program program(machine, &screens);
  host.attach(program, screens);
  host.play_script(std::move(script));
  std::optional<RecordFile> record_file;
  keep_records(options.common.records_path, program, record_file);
  int status = run_main_flow(machine, program, std::cerr);
  audio.close();
  if (!files.finish(error)) {
    std::cerr << "rebote: " << error << "\n";
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace

int run_window(int argc, char** argv, int first_argument, const std::string& executable) {
  const auto started = WindowHost::Clock::now();
  WindowOptions options;
  if (const std::string problem = parse_options(argc, argv, first_argument, options); !problem.empty()) {
    return usage_error(problem);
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
  if (!view.open(options.view, error)) {
    std::cerr << "rebote: " << error << "; run 'rebote --headless' to play without a window\n";
    return EXIT_NO_WINDOW;
  }
  SDL_StartTextInput();
  return run_in(view, options, executable, started);
}

}  // namespace rebote
