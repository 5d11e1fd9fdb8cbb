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

}  // namespace

int main(int argc, char** argv) {
  const std::string executable = executable_path(argc > 0 ? argv[0] : nullptr);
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
