// Program entry: the command line read once, then the game headless, or in a window by the window part.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "session/start_command.h"

#ifdef REBOTE_WINDOW_PART
#include "host/sdl/sdl_host.h"
#else
#include "host/headless/headless_host.h"
#include "media/safe_text.h"
#endif

namespace {

std::filesystem::path executable_path(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self;
  return argv0 != nullptr ? std::filesystem::path(argv0) : std::filesystem::path();
}

#ifdef REBOTE_WINDOW_PART

// The rebote command starts this part with its own path as argv[0]: the data
// folders are found from where the command lies, not from this part's folder.
std::filesystem::path command_path(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr && std::filesystem::path(argv[0]).is_absolute()) return argv[0];
  return executable_path(nullptr);
}

#elif defined(REBOTE_WINDOW_HELPER)

// The window part (it alone loads SDL and the libraries behind it): beside the
// command in a build tree, in the program's private folder once installed.
std::filesystem::path window_part(const std::filesystem::path& executable) {
  const std::filesystem::path folder = executable.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / REBOTE_WINDOW_HELPER, folder / REBOTE_WINDOW_HELPER_FROM_BINARIES / REBOTE_WINDOW_HELPER}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return folder / REBOTE_WINDOW_HELPER_FROM_BINARIES / REBOTE_WINDOW_HELPER;
}

// Replaces this process by the window part with the same arguments; returns only on failure.
int start_window_part(int argc, char** argv, const std::filesystem::path& executable) {
  const std::filesystem::path part = window_part(executable);
  std::string command = executable.string();
  std::vector<char*> arguments{command.data()};
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  std::cout.flush();
  ::execv(part.c_str(), arguments.data());
  std::cerr << "rebote: cannot start the window part " << rebote::safe_name(part.string()) << ": "
            << std::strerror(errno) << "; run it with --headless\n";
  return 1;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  rebote::SessionOptions options;
  if (const auto answered = rebote::read_command(args, rebote::saved_data_folders(), options, std::cout, std::cerr)) {
    return *answered;
  }
#ifdef REBOTE_WINDOW_PART
  if (options.headless) {
    std::cerr << "rebote: the window part runs no headless game; run rebote --headless\n";
    return 2;
  }
  return rebote::run_window(options, command_path(argc, argv));
#else
  const std::filesystem::path executable = executable_path(argc > 0 ? argv[0] : nullptr);
  if (options.headless) return rebote::run_headless(options, executable);
#ifdef REBOTE_WINDOW_HELPER
  return start_window_part(argc, argv, executable);
#else
  std::cerr << "rebote: this build has no window; run it with --headless\n";
  return 2;
#endif
#endif
}
