// Program entry: the command line read once, then the game in a window or headless.
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/headless/headless_host.h"
#include "session/start_command.h"

#ifdef REBOTE_WITH_SDL
#include "host/sdl/sdl_host.h"
#endif

namespace {

std::filesystem::path executable_path(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self;
  return argv0 != nullptr ? std::filesystem::path(argv0) : std::filesystem::path();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  rebote::SessionOptions options;
  if (const auto answered = rebote::read_command(args, rebote::saved_data_folders(), options, std::cout, std::cerr)) {
    return *answered;
  }
  const std::filesystem::path executable = executable_path(argc > 0 ? argv[0] : nullptr);
  if (options.headless) return rebote::run_headless(options, executable);
#ifdef REBOTE_WITH_SDL
  return rebote::run_window(options, executable);
#else
  std::cerr << "rebote: this build has no window; run it with --headless\n";
  return 2;
#endif
}
