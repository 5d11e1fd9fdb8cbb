// From the command line to a run: the settings file under it, --help, --version and --write-config answered,
// and every problem with the options found before anything is opened.
#include "session/start_command.h"

#include "media/safe_text.h"
#include "media/script.h"
#include "media/write_check.h"
#include "session/settings.h"
#include "session/verify_command.h"

namespace rebote {

namespace {

void read_settings_file(const SavedDataFolders& folders, SessionOptions& options, std::ostream& err) {
  if (folders.config.empty()) return;
  const auto path = folders.config / SETTINGS_FILE_NAME;
  std::string error;
  const std::optional<std::string> text = read_small_file(path, error);
  if (!error.empty()) err << "rebote: " << error << "; going on without the settings\n";
  if (!text) return;
  std::vector<std::string> problems;
  read_settings(*text, path.string(), options, problems);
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
    err << "rebote: no folder for the settings (neither XDG_CONFIG_HOME nor HOME is set)\n";
    return EXIT_WRITE_FAILED;
  }
  const auto path = folders.config / SETTINGS_FILE_NAME;
  std::string error;
  if (!write_file_whole(path, settings_text(options), error)) {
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

std::optional<int> read_command(const std::vector<std::string_view>& args, const SavedDataFolders& folders,
                                SessionOptions& options, std::ostream& out, std::ostream& err) {
  CommandLine line;
  if (const std::string problem = parse_command_line(args, line); !problem.empty()) return usage_error(problem, err);
  if (line.action == CommandAction::Help) {
    const std::vector<std::string_view> keys = script_key_names();
    out << help_text(keys);
    return answered(out, err);
  }
  if (line.action == CommandAction::Verify) return verify_command(line, out, err);
  if (line.action == CommandAction::Version) {
    out << "rebote " REBOTE_VERSION "\n";
    return answered(out, err);
  }
  if (!line.headless) read_settings_file(folders, options, err);
  if (std::string problem = apply_options(line, options); !problem.empty()) return usage_error(problem, err);
  if (std::string problem = check_option_set(options); !problem.empty()) return usage_error(problem, err);
  if (options.write_config) return write_config(folders, options, out, err);
  return std::nullopt;
}

}  // namespace rebote
