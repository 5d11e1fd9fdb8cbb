// The getopt-style reading of the command line against the options table, and the help text and manual
// section written from the table.
#include "session/options.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "media/safe_text.h"
#include "platform/number_format.h"

namespace rebote {

namespace {

// Turns arguments into session options in stages, all driven by option_table().
// parse_command_line() pairs each argument with its table entry and a value, in order, and checks
// only the form. apply_options() or apply_page_options() then passes each value to its entry's
// take function, and check_option_set() compares the finished options with one another. The help
// and the manual walk the same table and use the same off-form helpers as the parser, so the names
// they print are names it accepts.
constexpr std::string_view SWITCH_ON = "yes";
constexpr std::string_view SWITCH_OFF = "no";
constexpr std::string_view OFF_PREFIX = "no-";

// Every switch of a run takes --switch=yes and --switch=no, and has an off form (--no-mute for --mute,
// --vsync for --no-vsync) unless that name is another option's (--records).
bool takes_yes_no(const OptionEntry& entry) {
  return entry.is_switch() && entry.scope != OptionScope::Info && entry.scope != OptionScope::Page;
}

std::string off_name(const OptionEntry& entry) {
  return entry.name.starts_with(OFF_PREFIX) ? std::string(entry.name.substr(OFF_PREFIX.size()))
                                            : std::string(OFF_PREFIX) + std::string(entry.name);
}

bool has_off_form(const OptionEntry& entry) { return takes_yes_no(entry) && find_option(off_name(entry)) == nullptr; }

// The switch whose off form is `name`, or nullptr.
const OptionEntry* find_off_form(std::string_view name) {
  for (const OptionEntry& entry : option_table()) {
    if (has_off_form(entry) && off_name(entry) == name) return &entry;
  }
  return nullptr;
}

// A switch's value given as --switch=WORD: "yes" or "no", empty for any other word.
std::string_view switch_word(std::string_view word) {
  // Every accepted word is reduced to "yes" or "no", so --headless=on is stored as "yes" and later
  // comparisons with SWITCH_ON hold. An empty result is the caller's sign of a wrong word.
  const std::optional<bool> on = yes_or_no(word);
  if (!on) return {};
  return *on ? SWITCH_ON : SWITCH_OFF;
}
// The options of the other runs that the browser page passes on from its query.
constexpr std::array<std::string_view, 6> PAGE_PASSES_ON = {"script", "watch", "ticks", "volume", "mute", "language"};
// The column where an option's help begins, counted from the start of the line.
constexpr size_t HELP_COLUMN = 30;
constexpr size_t HELP_LINE_WIDTH = 96;

std::string dashed(const OptionEntry& entry) { return "--" + std::string(entry.name); }

const OptionEntry* find_short(char name) {
  for (const OptionEntry& entry : option_table()) {
    // Entries without a short name hold 0, which must not match a zero character in the argument.
    if (entry.short_name != 0 && entry.short_name == name) return &entry;
  }
  return nullptr;
}

// One "--name", "--name=value" or "--name value" at args[at]; moves `at` past its value.
std::string take_long(const std::vector<std::string_view>& args, size_t& at, CommandLine& line) {
  const std::string_view arg = args[at].substr(2);
  // Only the first equals sign splits, so --name=a=b gives the value "a=b". Without one, `name` is
  // the whole argument.
  const size_t equals = arg.find('=');
  const std::string_view name = arg.substr(0, equals);
  const OptionEntry* entry = find_option(name);
  // Off forms are tried only after the table's own names, so a real option wins over a derived
  // one.
  const OptionEntry* off = entry == nullptr ? find_off_form(name) : nullptr;
  if (entry == nullptr && off == nullptr) return "unknown option " + safe_quote("--" + std::string(name));
  if (off != nullptr) {
    if (equals != std::string_view::npos) return "--" + std::string(name) + " takes no value";
    // The off form is stored under the switch it negates: --no-mute becomes mute with "no", and
    // --vsync becomes no-vsync with "no".
    line.given.push_back({off, std::string(SWITCH_OFF)});
    return {};
  }
  // "yes" stands for a bare switch; each branch below that accepts an explicit value replaces it.
  GivenOption given{entry, std::string(SWITCH_ON)};
  if (entry->is_switch()) {
    if (equals == std::string_view::npos) {
    } else if (!takes_yes_no(*entry)) {
      return dashed(*entry) + " takes no value";
    } else if (given.value = switch_word(arg.substr(equals + 1)); given.value.empty()) {
      return dashed(*entry) + " takes yes or no, not " + safe_quote(arg.substr(equals + 1));
    }
  } else if (equals != std::string_view::npos) {
    given.value = arg.substr(equals + 1);
  } else if (at + 1 < args.size()) {
    // The next argument is the value whatever it looks like: in "--script --mute" the script's
    // path is "--mute". Advancing `at` keeps the main loop from reading it again as an option.
    given.value = args[++at];
  } else {
    return dashed(*entry) + " needs a value (" + std::string(entry->value_name) + ")";
  }
  if (given.value.empty())
    return dashed(*entry) + " needs a value (" + std::string(entry->value_name) + "), not an empty one";
  if (given.value.find_first_of("\n\r") != std::string::npos) return dashed(*entry) + " takes no line end in its value";
  line.given.push_back(std::move(given));
  return {};
}

// Takes exactly a dash and one character, so joined letters such as -hV are an unknown option. The
// stored value is "yes" in every case, so a short name in the table has to belong to a switch.
std::string take_short(std::string_view arg, CommandLine& line) {
  const OptionEntry* entry = arg.size() == 2 ? find_short(arg[1]) : nullptr;
  if (entry == nullptr) return "unknown option " + safe_quote(arg);
  line.given.push_back({entry, std::string(SWITCH_ON)});
  return {};
}

// Options of scope Both and Info pass in either kind of run.
std::string wrong_scope(const OptionEntry& entry, bool headless) {
  if (entry.scope == OptionScope::Page) return dashed(entry) + " is for the browser page";
  if (entry.scope == OptionScope::Window && headless) return dashed(entry) + " is for the window, not --headless";
  if (entry.scope == OptionScope::Headless && !headless) return dashed(entry) + " goes with --headless";
  return {};
}

std::string option_words(const OptionEntry& entry) {
  // The four blanks are as wide as "-h, ", which keeps the long names in one column.
  std::string words = entry.short_name != 0 ? std::string("-") + entry.short_name + ", " : std::string("    ");
  words += dashed(entry);
  if (has_off_form(entry)) words += ", --" + off_name(entry);
  if (!entry.is_switch()) words += " " + std::string(entry.value_name);
  return words;
}

void add_help_group(std::string& text, std::string_view title, OptionScope scope) {
  text += std::string(title) + "\n";
  for (const OptionEntry& entry : option_table()) {
    if (entry.scope != scope) continue;
    std::string words = "  " + option_words(entry);
    // Words of 30 characters or more would leave no gap before the help, so it moves to a line of
    // its own, indented by 30 blanks. "      --mute, --no-mute" has 23 characters and gets 7
    // blanks instead.
    if (words.size() >= HELP_COLUMN) words += "\n";
    words.resize(words.back() == '\n' ? words.size() + HELP_COLUMN : HELP_COLUMN, ' ');
    text += words + std::string(entry.help) + "\n";
  }
}

std::string setting_keys() {
  std::string keys;
  for (const OptionEntry& entry : option_table()) {
    if (!entry.setting.empty()) keys += (keys.empty() ? "" : ", ") + std::string(entry.setting);
  }
  return keys;
}

// The words with a blank between them, a line end instead once a line would pass `width` (0: never).
std::string joined(std::span<const std::string_view> words, size_t width = 0) {
  std::string text;
  size_t line_start = 0;
  for (const std::string_view word : words) {
    if (!text.empty()) {
      // The 1 is the blank before the word: at width 96, a line of 90 characters still takes a
      // word of 5 but not one of 6. `line_start` is set after the two-blank indent, so the indent
      // does not count, nor does text the caller puts before the first word.
      const bool full = width != 0 && text.size() - line_start + 1 + word.size() > width;
      text += full ? "\n  " : " ";
      if (full) line_start = text.size();
    }
    text += word;
  }
  return text;
}

}  // namespace

namespace {

// After --verify, every further argument that is no option is a replay to verify as well.
std::string take_verify_file(std::string_view arg, CommandLine& line) {
  // Looks only at what was given so far, so a file named before --verify is refused. "--verify a
  // b" is stored as two verify options, with the values "a" and "b".
  const bool verifying = std::any_of(line.given.begin(), line.given.end(),
                                     [](const GivenOption& given) { return given.entry->name == "verify"; });
  if (!verifying) return "unexpected argument " + safe_quote(arg) + " (rebote takes options only)";
  line.given.push_back({find_option("verify"), std::string(arg)});
  return {};
}

}  // namespace

std::string parse_command_line(const std::vector<std::string_view>& args, CommandLine& line) {
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    if (arg == "--") {
      // Past "--" an argument starting with a dash is a file name too, though it is still refused
      // unless --verify came before.
      for (++at; at < args.size(); ++at) {
        if (std::string problem = take_verify_file(args[at], line); !problem.empty()) return problem;
      }
      break;
    }
    std::string problem;
    if (arg.starts_with("--")) {
      // May move `at` past a value that stands as its own argument.
      problem = take_long(args, at, line);
    } else if (arg.size() > 1 && arg.front() == '-') {
      problem = take_short(arg, line);
    } else {
      // A lone "-" comes here as well, and so does an empty argument.
      problem = take_verify_file(arg, line);
    }
    if (!problem.empty()) return problem;
  }
  // Runs once the whole line is read. The last --headless or --no-headless wins, but the first
  // action wins, since an action replaces only Run: "--help --version" shows the help.
  for (const GivenOption& given : line.given) {
    if (given.entry->name == "headless") line.headless = given.value == SWITCH_ON;
    if (given.entry->name == "help" && line.action == CommandAction::Run) line.action = CommandAction::Help;
    if (given.entry->name == "version" && line.action == CommandAction::Run) line.action = CommandAction::Version;
    if (given.entry->name == "verify" && line.action == CommandAction::Run) line.action = CommandAction::Verify;
  }
  return {};
}

std::string apply_options(const CommandLine& line, SessionOptions& options) {
  options.headless = line.headless;
  for (const GivenOption& given : line.given) {
    // The scope is judged by the final `line.headless`, so --headless may stand after the options
    // that need it. On an error, the options taken before it stay in `options`.
    if (std::string problem = wrong_scope(*given.entry, line.headless); !problem.empty()) return problem;
    if (std::string problem = given.entry->take(options, given.value); !problem.empty()) return problem;
  }
  return {};
}

std::string apply_page_options(const CommandLine& line, SessionOptions& options) {
  for (const GivenOption& given : line.given) {
    const OptionEntry& entry = *given.entry;
    // The page's own options pass; those of other scopes must be in PAGE_PASSES_ON, whatever the
    // kind of run.
    if (entry.scope != OptionScope::Page &&
        std::find(PAGE_PASSES_ON.begin(), PAGE_PASSES_ON.end(), entry.name) == PAGE_PASSES_ON.end()) {
      return dashed(entry) + " is not an option of the browser page";
    }
    if (std::string problem = entry.take(options, given.value); !problem.empty()) return problem;
  }
  return {};
}

std::string check_option_set(const SessionOptions& options) {
  // The form with an error code returns false instead of throwing, so a missing or unreachable
  // path gets the same message as a plain file.
  if (std::error_code error; !options.data_dir.empty() && !std::filesystem::is_directory(options.data_dir, error)) {
    return "--data-dir " + safe_name(options.data_dir) + " is not a folder";
  }
  // Without a last tick there is nothing for the captures to lie past.
  if (!options.stop_tick) return {};
  const uint64_t last = *options.stop_tick;
  for (const uint64_t tick : options.text_ticks) {
    // The last tick itself is allowed: with --ticks 100, --text 100 passes and --text 101 is
    // refused.
    if (tick > last) return "--text " + std::to_string(tick) + " lies past --ticks " + std::to_string(last);
  }
  for (const auto& [tick, path] : options.screenshots) {
    if (tick > last)
      return "--screenshot " + std::to_string(tick) + ":" + safe_name(path) + " lies past --ticks " +
             std::to_string(last);
  }
  return {};
}

std::string_view usage_hint() { return "Try 'rebote --help' for the options.\n"; }

std::string help_text(std::span<const std::string_view> script_keys) {
  std::string text =
      "Usage: rebote [OPTION]...\n"
      "       rebote --headless [OPTION]...\n"
      "Help a rubber ball bounce and climb six screens.\n"
      "Options take their value as --opt VALUE or --opt=VALUE, in any order; -- ends them.\n"
      "Each switch has its off form (--mute, --no-mute; --mute=yes, --mute=no).\n\n";
  add_help_group(text, "In a window or headless:", OptionScope::Both);
  add_help_group(text, "\nIn a window:", OptionScope::Window);
  add_help_group(text, "\nHeadless:", OptionScope::Headless);
  add_help_group(text, "\nInformation:", OptionScope::Info);
  text +=
      "\nThe window reads $XDG_CONFIG_HOME/rebote/rebote.conf (~/.config/rebote/), lines 'key = value'\n"
      "with the keys " +
      setting_keys() +
      "\n"
      "(switches take yes or no); the command line overrides it. It keeps the high scores and the\n"
      "redefined keys in $XDG_DATA_HOME/rebote/ (~/.local/share/rebote/).\n"
      "\nScript keys: " +
      joined(script_keys, HELP_LINE_WIDTH) +
      ",\n"
      "the letters a-z, the digits 0-9, and scN for scan code N (1..127).\n"
      "\nAlt+M mutes and unmutes; Alt+S saves a screenshot in the pictures folder. A gamepad plays too\n"
      "(d-pad or stick, south button jumps, Start pauses, Back is Esc; in the menu and where a key is\n"
      "awaited the south button or Start goes on, and Start ends a name).\n"
      "Exit status: 0 normal end, 1 run-time or write error, 2 bad command line or script,\n"
      "128 plus the signal's number after a stop signal. See rebote(6).\n";
  return text;
}

std::string manual_options(std::span<const std::string_view> script_keys) {
  std::string text = ".SH OPTIONS\n";
  text += "Options take their value as\n.BI \\-\\-opt= VALUE\nor\n.BI \\-\\-opt \" VALUE\"\n";
  text += "in any order;\n.B \\-\\-\nends them.\n";
  text += "Each switch has its off form, named beside it, and takes\n.B =yes\nor\n.BR =no .\n";
  for (const OptionEntry& entry : option_table()) {
    if (entry.scope == OptionScope::Page) continue;
    text += ".TP\n";
    // In roff "\-" is a minus sign, while a bare "-" may be set as a hyphen that cannot be pasted
    // into a shell.
    const std::string names = (entry.short_name != 0 ? std::string("\\-") + entry.short_name + ", " : "") +
                              roff(dashed(entry)) + (has_off_form(entry) ? ", " + roff("--" + off_name(entry)) : "");
    if (entry.is_switch()) {
      text += ".B " + names + "\n";
    } else {
      // .BI sets its arguments in turn in bold and italic with nothing between them, so the blank
      // before the value has to be inside the quotes.
      text += ".BI \"" + names + " \" " + roff(entry.value_name) + "\n";
    }
    text += roff(entry.manual) + "\n";
  }
  text +=
      ".SH SETTINGS\nThe window reads\n.I $XDG_CONFIG_HOME/rebote/rebote.conf\n(by default\n"
      ".IR ~/.config/rebote/rebote.conf ),\nlines\n.I \"key = value\"\nand \"#\" comments, with the keys\n.B " +
      roff(setting_keys()) +
      ".\nSwitches take yes or no (vsync = no is \\-\\-no\\-vsync).\n"
      "The command line overrides the file; a bad line is reported with its number and skipped.\n";
  // No width is passed here, because .B covers only its own input line: a line end among the keys
  // would leave the rest of them out of the bold type.
  text += ".SH SCRIPT KEYS\nThe keys a script names:\n.B " + roff(joined(script_keys)) +
          ",\nthe letters a to z, the digits 0 to 9, and\n.BI sc N\nfor the key of scan code N (1 to 127).\n";
  return text;
}

std::optional<bool> yes_or_no(std::string_view word) {
  struct SwitchWord {
    std::string_view word;
    bool on;
  };
  static constexpr SwitchWord SWITCH_WORDS[] = {{"yes", true}, {"no", false}, {"true", true}, {"false", false},
                                                {"on", true},  {"off", false}, {"1", true},    {"0", false}};
  for (const SwitchWord& known : SWITCH_WORDS) {
    // The match is exact, case included, so "Yes" is no known word and gives nullopt.
    if (known.word == word) return known.on;
  }
  return std::nullopt;
}

bool parse_int(std::string_view text, int low, int high, int& value) {
  const std::optional<int> parsed = parse_whole_number(text, low, high);
  if (parsed) value = *parsed;
  return parsed.has_value();
}

// Sets no bounds of its own, unlike parse_int(); `value` keeps what it held when the text is
// refused.
bool parse_tick(std::string_view text, uint64_t& value) {
  const std::optional<uint64_t> parsed = parse_whole_number<uint64_t>(text);
  if (parsed) value = *parsed;
  return parsed.has_value();
}

}  // namespace rebote
