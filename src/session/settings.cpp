// The settings file: "key = value" lines whose keys are long option names, read under the command line and
// written back with a comment for each.
#include "session/settings.h"

#include <algorithm>

#include "media/safe_text.h"

namespace rebote {

namespace {

// Settings text is turned into SessionOptions and back, with the option table saying which keys
// exist and how each value is taken and shown. Reading goes line by line through take_line and
// option_value, and a line that fails leaves the options untouched. Writing either builds a whole
// file or merges the options into the text already held, keeping the lines that need no change.
// The two directions meet in gives_value, which reads a held line back to see whether it may stay,
// so what is written must read back to the same value.
constexpr std::string_view BLANKS = " \t\r";

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  // A character that is not blank was found above, so the search from the end finds one too and
  // the length is at least 1.
  return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

constexpr std::string_view HOME_PREFIX = "~/";

bool takes_path(const OptionEntry& entry) { return entry.value_name == "FILE" || entry.value_name == "DIR"; }

// A path of the settings file: absolute, or from the home folder with "~/".
std::string path_value(std::string_view key, std::string_view value, std::string_view home, std::string& problem) {
  // Only "~/" is expanded; "~" alone or "~name/x" falls through to the absolute path test and is
  // refused.
  if (value.starts_with(HOME_PREFIX)) {
    if (!home.starts_with('/')) {
      problem = safe_quote(key) + " starts with ~/, but HOME names no absolute folder";
      return {};
    }
    // The slash is added only where home lacks one: "/home/u" and "~/a" give "/home/u/a", while
    // "/" gives "/a" and not "//a".
    return std::string(home) + (home.ends_with('/') ? "" : "/") + std::string(value.substr(HOME_PREFIX.size()));
  }
  if (!value.starts_with('/')) {
    problem = safe_quote(key) + " takes an absolute path or one starting with ~/, not " + safe_quote(value);
    return {};
  }
  return std::string(value);
}

// The value a settings line hands to the option; on a problem, says it in `problem`.
std::string option_value(const OptionEntry& entry, std::string_view key, std::string_view value, std::string_view home,
                         std::string& problem) {
  if (value.empty()) {
    problem = safe_quote(key) + " needs a value";
    return {};
  }
  if (takes_path(entry)) return path_value(key, value, home, problem);
  if (!entry.is_switch()) return std::string(value);
  if (const std::optional<bool> on = yes_or_no(value)) return *on != entry.setting_inverts ? "yes" : "no";
  problem = safe_quote(key) + " takes yes or no, not " + safe_quote(value);
  return {};
}

// One line that is not blank or a comment; returns what is wrong with it, empty when it was taken.
std::string take_line(std::string_view line, std::string_view home, SessionOptions& options) {
  // The first equals sign splits the line, so a value may hold more of them: "key = a=b" has the
  // value "a=b".
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "not 'key = value'";
  const std::string_view key = trim(line.substr(0, equals));
  const OptionEntry* entry = find_setting(key);
  if (entry == nullptr) return "unknown key " + safe_quote(key);
  std::string problem;
  const std::string value = option_value(*entry, key, trim(line.substr(equals + 1)), home, problem);
  if (!problem.empty()) return problem;
  SessionOptions trial = options;  // a refused value leaves the options as they were
  problem = entry->take(trial, value);
  if (problem.empty()) options = std::move(trial);
  return problem;
}

// A key's line as the file holds it; a key without a value stays a comment.
std::string key_line(const OptionEntry& entry, const SessionOptions& options) {
  // An empty value cannot be written as a live line, since option_value refuses it on reading; the
  // "# key = " form is the one settings_key_of still recognises.
  const std::string value = entry.show(options);
  return (value.empty() ? "# " : "") + std::string(entry.setting) + " = " + value;
}

// A key with the comment that tells what it does.
std::string key_block(const OptionEntry& entry, const SessionOptions& options) {
  return "\n# " + std::string(entry.setting_inverts ? "no: " : "") + std::string(entry.help) + "\n" +
         key_line(entry, options) + "\n";
}

}  // namespace

namespace {

// Whether the key's line `line`, read alone, gives the key the value it has in `options`.
bool gives_value(std::string_view line, const OptionEntry& entry, const SessionOptions& options,
                 std::string_view home) {
  // Reading skips a comment without a problem and changes nothing, so it would seem to match; it
  // must be rewritten in case the key has a value now.
  if (trim(line).starts_with('#')) return false;
  SessionOptions alone = options;
  std::vector<std::string> problems;
  read_settings(std::string(line) + "\n", "", alone, problems, home);
  // Values are compared after reading, not as spelled, so "on" can stay where key_line would write
  // "yes". Comparing the whole settings text also rejects a line that alters another key.
  return problems.empty() && entry.show(alone) == entry.show(options) && settings_text(alone) == settings_text(options);
}

}  // namespace

const OptionEntry* settings_key_of(std::string_view line) {
  line = trim(line);
  const bool commented = line.starts_with('#');
  if (commented) line = trim(line.substr(1));
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return nullptr;
  // A commented key with a value, such as "# key = 5", is an ordinary comment: it is kept, and the
  // key itself is added at the end if no other line sets it.
  if (commented && !trim(line.substr(equals + 1)).empty()) return nullptr;
  return find_setting(trim(line.substr(0, equals)));
}

void read_settings(std::string_view text, std::string_view name, SessionOptions& options,
                   std::vector<std::string>& problems, std::string_view home) {
  int line_number = 0;
  while (!text.empty()) {
    const size_t end = std::min(text.size(), text.find('\n'));
    const std::string_view line = trim(text.substr(0, end));
    // On a last line without a line end, end equals the size, and substr from end + 1 would throw;
    // the clamp leaves an empty text and ends the loop.
    text = text.substr(std::min(text.size(), end + 1));
    // Blank lines and comments are counted before they are skipped, so the number in a problem
    // matches the file.
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    if (const std::string problem = take_line(line, home, options); !problem.empty()) {
      problems.push_back(safe_name(name) + ":" + std::to_string(line_number) + ": " + problem + "; line skipped");
    }
  }
}

std::string settings_text(const SessionOptions& options) {
  std::string text =
      "# Rebote's settings: 'key = value' lines; the command line's options override them.\n"
      "# Switches take yes or no; paths are absolute or start with ~/. Written by rebote --write-config.\n";
  for (const OptionEntry& entry : option_table()) {
    if (!entry.setting.empty()) text += key_block(entry, options);
  }
  return text;
}

std::string updated_settings(const std::optional<std::string>& held, const SessionOptions& options,
                             std::string& problem, std::string_view home) {
  // All values are checked before any text is built, so a refusal never returns a partly updated
  // file. For example, " x" would be read back as "x".
  for (const OptionEntry& entry : option_table()) {
    if (entry.setting.empty()) continue;
    const std::string value = entry.show(options);
    if (value.find_first_of("\n\r") != std::string::npos || trim(value) != value) {
      problem = "the value of " + safe_quote(entry.setting) + " (" + safe_quote(value) +
                ") holds a line end or begins or ends with a blank, which the settings file cannot keep";
      return {};
    }
  }
  // An empty file differs from no file: it gets the key blocks below, but not the two heading
  // lines of settings_text.
  if (!held) return settings_text(options);
  std::vector<const OptionEntry*> written;
  std::string text;
  for (std::string_view rest = *held; !rest.empty();) {
    const size_t end = std::min(rest.size(), rest.find('\n'));
    const std::string_view line = rest.substr(0, end);
    const std::string_view line_end = end < rest.size() ? "\n" : "";
    rest.remove_prefix(std::min(rest.size(), end + 1));
    const OptionEntry* entry = settings_key_of(line);
    if (entry == nullptr) {
      text += std::string(line) + std::string(line_end);
      continue;
    }
    // A key that appears on several lines is handled on each of them, so they all end up giving
    // the same value.
    written.push_back(entry);
    if (gives_value(line, *entry, options, home)) {
      text += std::string(line) + "\n";
    } else {
      // The carriage return is put back so that a rewritten line keeps the line ending it had.
      text += key_line(*entry, options) + (line.ends_with('\r') ? "\r" : "") + "\n";
    }
  }
  // A kept last line may lack its line end; without this the first added block would run on from
  // it.
  if (!text.empty() && text.back() != '\n') text += "\n";
  for (const OptionEntry& entry : option_table()) {
    // Entries are compared by address, so find_setting must return pointers into the same table
    // that option_table yields, or keys already written would be added twice.
    if (entry.setting.empty() || std::find(written.begin(), written.end(), &entry) != written.end()) continue;
    text += key_block(entry, options);
  }
  return text;
}

}  // namespace rebote
