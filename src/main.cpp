// Program entry: runs the game in a window, or headless when asked.
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include "host/headless/headless_host.h"

#ifdef REBOTE_WITH_SDL
#include "host/sdl/sdl_host.h"
#endif

namespace {

std::string executable_path(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self.string();
  return argv0 != nullptr ? std::string(argv0) : std::string();
}

constexpr const char* HELP_TEXT =
    "Usage: rebote [OPTION]...\n"
    "       rebote --headless [OPTION]...\n"
    "Help a rubber ball bounce and climb six screens.\n"
    "\n"
    "In a window:\n"
    "  --volume 0..100          sound volume in percent (default 100)\n"
    "  --mute                   no sound\n"
    "  --scale N                window size as a multiple of 320x240 (default 3)\n"
    "  --fullscreen             start in desktop fullscreen (Alt+Enter toggles)\n"
    "  --aspect 4:3|square|stretch  the picture's shape (default 4:3)\n"
    "  --integer-scale          whole-number scaling only (5x6 keeps 4:3 exactly)\n"
    "  --filter sharp|nearest   sharp: whole-number blow-up, then a smooth fit (default)\n"
    "  --no-vsync               do not wait for the screen's refresh\n"
    "  --record FILE            write the keys pressed as a script for --headless --script\n"
    "  --script FILE            press the keys of a script as well (a record watched again)\n"
    "  --trace FILE             as headless: a replay of --record writes the same trace\n"
    "  Alt+M mutes and unmutes; a gamepad plays too (d-pad or stick, south button jumps,\n"
    "  Start pauses, Back is Esc)\n"
    "  Ctrl+C or SIGTERM end the run with status 128 plus the signal's number\n"
    "\n"
    "Headless, in virtual time, as fast as the CPU allows:\n"
    "  --headless               run without a window\n"
    "  --script FILE            key presses: lines 'TICK down|up|tap KEY' or 'TICK type TEXT'\n"
    "  --ticks N                stop at clock tick N\n"
    "  --text TICK              print the screen's text rows at that tick (repeatable)\n"
    "  --screenshot TICK:FILE   write a PNG of the screen at that tick (repeatable)\n"
    "  --trace FILE             write JSON lines of the screens and game frames\n"
    "  --audio-log FILE         write a line for every sound entry played\n"
    "  --wav FILE               write the sound of the run (16-bit mono 48 kHz)\n"
    "  --volume 0..100, --mute  as in the window, for --wav\n"
    "\n"
    "Both:\n"
    "  --speaker-filter         sound as a small speaker in its case (in --wav too)\n"
    "  --records FILE           keep the high-score table in FILE between runs\n"
    "                           (without it nothing is written to disk)\n"
    "\n"
    "  --help                   show this help and exit\n"
    "  --version                show the version and exit\n"
    "\n"
    "Exit status: 0 normal end, 1 run-time error, 2 bad command line or script.\n"
    "See rebote(6) for the game and the script format.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string executable = executable_path(argc > 0 ? argv[0] : nullptr);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::cout << HELP_TEXT;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "rebote " REBOTE_VERSION "\n";
      return 0;
    }
  }
  if (argc > 1 && std::string_view(argv[1]) == "--headless") {
    return rebote::run_headless(argc, argv, 2, executable);
  }
#ifdef REBOTE_WITH_SDL
  return rebote::run_window(argc, argv, 1, executable);
#else
  std::cerr << "rebote: this build has no window; run it with --headless\n";
  return 2;
#endif
}
