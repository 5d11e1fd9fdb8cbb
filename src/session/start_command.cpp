// From the command line to a run: the settings file under it, --help, --version and --write-config answered,
// and every problem with the options found before anything is opened.
#include "session/start_command.h"

#include <cstdlib>

#include "media/safe_text.h"
#include "media/script.h"
#include "media/write_check.h"
#include "replay/verify_command.h"
#include "session/settings.h"

namespace rebote {

namespace {

// Takes the settings lines of the file at `path` (`what` it holds, for a message), if it is there.
void read_settings_file(const std::filesystem::path& path, std::string_view what, SessionOptions& options,
                        std::ostream& err) {
  std::string error;
  const std::optional<std::string> text = read_small_file(path, error);
  if (!error.empty()) err << "rebote: " << error << "; going on without " << what << "\n";
  if (!text) return;
  std::vector<std::string> problems;
  const char* home = std::getenv("HOME");
  read_settings(*text, path.string(), options, problems, home != nullptr ? home : "");
  for (const std::string& problem : problems) err << "rebote: " << problem << "\n";
}

// What was written to `out` is out: status 0, or the failure said on `err` and status 1.
int answered(std::ostream& out, std::ostream& err) {
  WriteCheck check("standard output");
  out.flush();
  if (check.after_write(out)) return 0;
  err << "rebote: " << check.message() << "\n";
  return EXIT_WRITE_FAILED;
}

int write_config(const SavedDataFolders& folders, const SessionOptions& options, std::ostream& out, std::ostream& err) {
  if (folders.config.empty()) {
    err << "rebote: no folder for the settings (neither XDG_CONFIG_HOME nor HOME names an absolute folder)\n";
    return EXIT_WRITE_FAILED;
  }
  const auto path = folders.config / SETTINGS_FILE_NAME;
  std::string error;
  const std::optional<std::string> held = read_small_file(path, error);
  if (!error.empty()) {
    err << "rebote: " << error << "; the settings file is left as it is\n";
    return EXIT_WRITE_FAILED;
  }
  // A link is followed only to a settings file: the link may point anywhere, at a file that is no such thing.
  std::error_code link_error;
  if (held && std::filesystem::is_symlink(path, link_error)) {
    SessionOptions scratch;
    std::vector<std::string> problems;
    read_settings(*held, path.string(), scratch, problems, "");
    if (!problems.empty()) {
      err << "rebote: " << safe_name(path.string())
          << " is a link to a file that is not a settings file; it is left as it is\n";
      return EXIT_WRITE_FAILED;
    }
  }
  // The settings file takes only absolute paths: a relative one of the command line is from here.
  SessionOptions kept = options;
  if (!kept.records_path.empty()) kept.records_path = std::filesystem::absolute(kept.records_path).string();
  std::string problem;
  const char* home = std::getenv("HOME");
  const std::string text = updated_settings(held, kept, problem, home != nullptr ? home : "");
  if (!problem.empty()) {
    err << "rebote: " << problem << "; the settings file is left as it is\n";
    return EXIT_WRITE_FAILED;
  }
  // Never a file the next start would refuse to read.
  if (text.size() > MAX_USER_FILE_BYTES) {
    err << "rebote: the settings would take " << text.size() << " bytes, more than the " << MAX_USER_FILE_BYTES
        << " a settings file may hold; " << safe_name(path.string()) << " is left as it is\n";
    return EXIT_WRITE_FAILED;
  }
  // Only the file read above is replaced: one changed meanwhile is someone else's now.
  const auto as_read = [&held](const std::optional<std::string>& now) { return now == held; };
  if (!write_file_whole(path, text, error, {patience_for(LOCK_WAIT_SECONDS), as_read})) {
    err << "rebote: " << error << "\n";
    return EXIT_WRITE_FAILED;
  }
  out << "rebote: the settings are in " << safe_name(path.string()) << "\n";
  return answered(out, err);
}

}  // namespace

int usage_error(std::string_view message, std::ostream& err) {
  err << "rebote: " << message << "\n" << usage_hint();
  return EXIT_BAD_USAGE;
}

// --verify takes replay files only.
int verify_given_files(const CommandLine& line, std::ostream& out, std::ostream& err) {
  std::vector<std::string> paths;
  for (const GivenOption& given : line.given) {
    if (given.entry->name != "verify") {
      err << "rebote: --verify takes replay files only, not --" << given.entry->name << "\n" << usage_hint();
      return EXIT_BAD_USAGE;
    }
    paths.push_back(given.value);
  }
  return verify_command(paths, out, err);
}

std::optional<int> read_command(const std::vector<std::string_view>& args, const SavedDataFolders& folders,
                                SessionOptions& options, std::ostream& out, std::ostream& err) {
  CommandLine line;
  if (const std::string problem = parse_command_line(args, line); !problem.empty()) return usage_error(problem, err);
  if (line.action == CommandAction::Help) {
    const std::vector<std::string_view> keys = script_key_names();
    out << help_text(keys);
    return answered(out, err);
  }
  if (line.action == CommandAction::Verify) return verify_given_files(line, out, err);
  if (line.action == CommandAction::Version) {
    out << "rebote " REBOTE_VERSION "\n";
    return answered(out, err);
  }
  // The settings file, then what the player last chose in the window, then the command line.
  if (!line.headless && !folders.config.empty()) {
    read_settings_file(folders.config / SETTINGS_FILE_NAME, "the settings", options, err);
  }
  if (!line.headless && !folders.state.empty()) {
    options.window_state_path = folders.state / WINDOW_STATE_FILE_NAME;
    read_settings_file(options.window_state_path, "the last choices", options, err);
  }
  if (std::string problem = apply_options(line, options); !problem.empty()) return usage_error(problem, err);
  if (std::string problem = check_option_set(options); !problem.empty()) return usage_error(problem, err);
  if (options.write_config) return write_config(folders, options, out, err);
  return std::nullopt;
}

}  // namespace rebote
