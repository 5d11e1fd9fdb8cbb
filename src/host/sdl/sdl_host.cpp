// The game in a window: the window host's command line and the run from start to end.
#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

#include "host/headless/script.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/window_host.h"
#include "host/sdl/window_view.h"
#include "host/stop_signal.h"
#include "host/window/key_record.h"
#include "platform/machine.h"
#include "platform/speaker_render.h"
#include "shell/data_list.h"
#include "shell/program.h"
#include "shell/record_file.h"
#include "shell/run.h"
#include "shell/trace_writer.h"

namespace rebote {

namespace {

constexpr int EXIT_NO_WINDOW = 1;
constexpr int EXIT_BAD_USAGE = 2;
constexpr int MIN_WINDOW_SCALE = 1;
constexpr int MAX_WINDOW_SCALE = 12;
constexpr std::string_view TIMING_VARIABLE = "REBOTE_TIMING";

struct WindowOptions {
  SoundSettings sound;
  ViewOptions view;
  std::string record_path;
  std::string script_path;
  std::string trace_path;
  std::string records_path;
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

bool parse_int(std::string_view text, int low, int high, int& value) {
  int parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

int usage_error(const std::string& message) {
  std::cerr << "rebote: " << message << "\n"
            << "usage: rebote [--volume 0..100] [--mute] [--speaker-filter] [--scale N] [--fullscreen]\n"
            << "              [--aspect 4:3|square|stretch] [--integer-scale] [--filter sharp|nearest] [--no-vsync]\n"
            << "              [--record FILE] [--script FILE] [--trace FILE] [--records FILE]\n"
            << "       rebote --headless [OPTION]...   (no window: see the README)\n";
  return EXIT_BAD_USAGE;
}

// A switch of the window's command line; false when `arg` is none.
bool parse_switch(std::string_view arg, WindowOptions& options) {
  if (arg == "--mute") {
    options.sound.muted = true;
  } else if (arg == "--speaker-filter") {
    options.sound.speaker_filter = true;
  } else if (arg == "--fullscreen") {
    options.view.fullscreen = true;
  } else if (arg == "--integer-scale") {
    options.view.integer_scale = true;
  } else if (arg == "--no-vsync") {
    options.view.vsync = false;
  } else {
    return false;
  }
  return true;
}

// An option with a value; returns an error message, empty when all is well.
std::string parse_valued(std::string_view arg, std::string_view value, WindowOptions& options) {
  if (arg == "--volume") {
    if (!parse_int(value, 0, MAX_VOLUME_PERCENT, options.sound.volume_percent)) {
      return "--volume takes 0..100, not '" + std::string(value) + "'";
    }
  } else if (arg == "--scale") {
    if (!parse_int(value, MIN_WINDOW_SCALE, MAX_WINDOW_SCALE, options.view.scale)) {
      return "--scale takes 1.." + std::to_string(MAX_WINDOW_SCALE) + ", not '" + std::string(value) + "'";
    }
  } else if (arg == "--aspect") {
    if (value == "4:3") {
      options.view.aspect = Aspect::FourThree;
    } else if (value == "square") {
      options.view.aspect = Aspect::Square;
    } else if (value == "stretch") {
      options.view.aspect = Aspect::Stretch;
    } else {
      return "--aspect takes 4:3, square or stretch, not '" + std::string(value) + "'";
    }
  } else if (arg == "--filter") {
    if (value == "sharp") {
      options.view.filter = Filter::Sharp;
    } else if (value == "nearest") {
      options.view.filter = Filter::Nearest;
    } else {
      return "--filter takes sharp or nearest, not '" + std::string(value) + "'";
    }
  } else if (arg == "--script") {
    options.script_path = value;
  } else if (arg == "--record") {
    options.record_path = value;
  } else if (arg == "--trace") {
    options.trace_path = value;
  } else if (arg == "--records") {
    options.records_path = value;
  }
  return {};
}

bool takes_value(std::string_view arg) {
  return arg == "--volume" || arg == "--scale" || arg == "--aspect" || arg == "--filter" || arg == "--record" ||
         arg == "--script" || arg == "--trace" || arg == "--records";
}

// Fills `options` from the arguments; returns an error message, empty when all is well.
std::string parse_options(int argc, char** argv, int first, WindowOptions& options) {
  for (int i = first; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (parse_switch(arg, options)) continue;
    if (!takes_value(arg)) return "unknown option '" + std::string(arg) + "'";
    if (i + 1 >= argc) return std::string(arg) + " needs a value";
    if (std::string problem = parse_valued(arg, argv[++i], options); !problem.empty()) return problem;
  }
  return {};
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
    if (!options.trace_path.empty()) {
      // Written as the headless host writes it: a replay of the keys gives the very same file.
      trace_.emplace(options.trace_path, error);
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

bool read_script(const std::string& path, std::vector<ScriptEvent>& script, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file || file.bad()) {
    error = "cannot read script " + path;
    return false;
  }
  ScriptError problem;
  script = parse_script(text.str(), problem);
  if (problem.line != 0) error = path + ":" + std::to_string(problem.line) + ": " + problem.message;
  return problem.line == 0;
}

// The program in the open window; returns its exit status.
int run_in(WindowView& view, const WindowOptions& options, const std::string& executable,
           WindowHost::Clock::time_point started) {
  SessionFiles files;
  std::string error;
  if (!files.open(options, error)) return usage_error(error);
  std::vector<ScriptEvent> script;
  if (!options.script_path.empty() && !read_script(options.script_path, script, error)) return usage_error(error);
  SdlAudio audio;
  WindowHost host(view, audio, options.sound, timing_wanted(), started, files.recorder());
  Machine machine(host, DATA_LIST(), Files(default_data_folders(executable)));
  Program program(machine, files.trace());
  host.attach(program);
  host.play_script(std::move(script));
  std::optional<RecordFile> record_file;
  if (!options.records_path.empty()) {
    record_file.emplace(options.records_path, std::cerr);
    record_file->load(program.records);
    program.record_file = &*record_file;
  }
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
