// The game in a window: the window host's command line and the run from start to end.
#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "host/sdl/sdl_audio.h"
#include "host/sdl/window_host.h"
#include "host/sdl/window_view.h"
#include "platform/machine.h"
#include "platform/speaker_render.h"
#include "shell/data_list.h"
#include "shell/program.h"
#include "shell/run.h"

namespace rebote {

namespace {

constexpr int EXIT_NO_WINDOW = 1;
constexpr int EXIT_BAD_USAGE = 2;
constexpr int MIN_WINDOW_SCALE = 1;
constexpr int MAX_WINDOW_SCALE = 12;
constexpr std::string_view TIMING_VARIABLE = "REBOTE_TIMING";

struct WindowOptions {
  int volume_percent = DEFAULT_WINDOW_VOLUME_PERCENT;
  bool muted = false;
  int scale = DEFAULT_WINDOW_SCALE;
  bool fullscreen = false;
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
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      problem_ = SDL_GetError();
    } else if (const char* driver = SDL_GetCurrentVideoDriver(); driver == nullptr || invisible_driver(driver)) {
      problem_ = std::string("SDL found only its ") + (driver != nullptr ? driver : "null") + " driver";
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
            << "usage: rebote [--volume 0..100] [--mute] [--scale N] [--fullscreen]\n"
            << "       rebote --headless [OPTION]...   (no window: see the README)\n";
  return EXIT_BAD_USAGE;
}

// Fills `options` from the arguments; returns an error message, empty when all is well.
std::string parse_options(int argc, char** argv, int first, WindowOptions& options) {
  for (int i = first; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--mute") {
      options.muted = true;
    } else if (arg == "--fullscreen") {
      options.fullscreen = true;
    } else if (arg == "--volume" || arg == "--scale") {
      if (i + 1 >= argc) return std::string(arg) + " needs a value";
      const std::string_view value = argv[++i];
      if (arg == "--volume" && !parse_int(value, 0, MAX_VOLUME_PERCENT, options.volume_percent)) {
        return "--volume takes 0..100, not '" + std::string(value) + "'";
      }
      if (arg == "--scale" && !parse_int(value, MIN_WINDOW_SCALE, MAX_WINDOW_SCALE, options.scale)) {
        return "--scale takes 1.." + std::to_string(MAX_WINDOW_SCALE) + ", not '" + std::string(value) + "'";
      }
    } else {
      return "unknown option '" + std::string(arg) + "'";
    }
  }
  return {};
}

bool timing_wanted() {
  const char* value = std::getenv(std::string(TIMING_VARIABLE).c_str());
  return value != nullptr && std::string_view(value) == "1";
}

// The program in the open window; returns its exit status.
int run_in(WindowView& view, const WindowOptions& options, const std::string& executable,
           WindowHost::Clock::time_point started) {
  SdlAudio audio;
  WindowHost host(view, audio, SoundSettings{options.volume_percent, options.muted}, timing_wanted(), started);
  Machine machine(host, DATA_LIST(), Files(default_data_folders(executable)));
  Program program(machine);
  const int status = run_main_flow(machine, program, std::cerr);
  audio.close();
  return status;
}

}  // namespace

int run_window(int argc, char** argv, int first_argument, const std::string& executable) {
  const auto started = WindowHost::Clock::now();
  WindowOptions options;
  if (const std::string problem = parse_options(argc, argv, first_argument, options); !problem.empty()) {
    return usage_error(problem);
  }
  const SdlVideo video;
  if (!video.ok()) {
    std::cerr << "rebote: no display to open a window on (" << video.problem()
              << "); run 'rebote --headless' to play without one\n";
    return EXIT_NO_WINDOW;
  }
  WindowView view;
  std::string error;
  if (!view.open(options.scale, options.fullscreen, error)) {
    std::cerr << "rebote: " << error << "; run 'rebote --headless' to play without a window\n";
    return EXIT_NO_WINDOW;
  }
  SDL_StartTextInput();
  return run_in(view, options, executable, started);
}

}  // namespace rebote
