// The settings file: "key = value" lines whose keys are long option names, read under the command line and
// written back with a comment for each.
#include "session/settings.h"

#include <array>

#include "media/safe_text.h"

namespace rebote {

namespace {

constexpr std::string_view BLANKS = " \t\r";

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

struct BooleanWord {
  std::string_view word;
  bool value;
};
constexpr std::array<BooleanWord, 8> BOOLEAN_WORDS{{{"yes", true},
                                                    {"no", false},
                                                    {"true", true},
                                                    {"false", false},
                                                    {"on", true},
                                                    {"off", false},
                                                    {"1", true},
                                                    {"0", false}}};

// The value a settings line hands to the option; on a problem, says it in `problem`.
std::string option_value(const OptionEntry& entry, std::string_view key, std::string_view value, std::string& problem) {
  if (value.empty()) {
    problem = safe_quote(key) + " needs a value";
    return {};
  }
  if (!entry.is_switch()) return std::string(value);
  for (const BooleanWord& word : BOOLEAN_WORDS) {
    if (word.word == value) return word.value != entry.setting_inverts ? "yes" : "no";
  }
  problem = safe_quote(key) + " takes yes or no, not " + safe_quote(value);
  return {};
}

// One line that is not blank or a comment; returns what is wrong with it, empty when it was taken.
std::string take_line(std::string_view line, SessionOptions& options) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "not 'key = value'";
  const std::string_view key = trim(line.substr(0, equals));
  const OptionEntry* entry = find_setting(key);
  if (entry == nullptr) return "unknown key " + safe_quote(key);
  std::string problem;
  const std::string value = option_value(*entry, key, trim(line.substr(equals + 1)), problem);
  if (!problem.empty()) return problem;
  SessionOptions trial = options;  // a refused value leaves the options as they were
  problem = entry->take(trial, value);
  if (problem.empty()) options = std::move(trial);
  return problem;
}

}  // namespace

void read_settings(std::string_view text, std::string_view name, SessionOptions& options,
                   std::vector<std::string>& problems) {
  int line_number = 0;
  while (!text.empty()) {
    const size_t end = std::min(text.size(), text.find('\n'));
    const std::string_view line = trim(text.substr(0, end));
    text = text.substr(std::min(text.size(), end + 1));
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    if (const std::string problem = take_line(line, options); !problem.empty()) {
      problems.push_back(safe_name(name) + ":" + std::to_string(line_number) + ": " + problem + "; line skipped");
    }
  }
}

std::string settings_text(const SessionOptions& options) {
  std::string text =
      "# Rebote's settings: 'key = value' lines; the command line's options override them.\n"
      "# Switches take yes or no. Written by rebote --write-config.\n";
  for (const OptionEntry& entry : option_table()) {
    if (entry.setting.empty()) continue;
    const std::string value = entry.show(options);
    text += "\n# " + std::string(entry.setting_inverts ? "no: " : "") + std::string(entry.help) + "\n";
    text += (value.empty() ? "# " : "") + std::string(entry.setting) + " = " + value + "\n";
  }
  return text;
}

}  // namespace rebote
