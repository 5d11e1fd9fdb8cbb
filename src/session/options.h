// The one table of command-line options and settings keys, the getopt-style parser that reads it, and the
// help text and manual section written from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/speaker_render.h"

namespace rebote {

inline constexpr int EXIT_BAD_USAGE = 2;
inline constexpr int EXIT_WRITE_FAILED = 1;     // an output or saved file could not be written
inline constexpr int DEFAULT_WINDOW_SCALE = 3;  // when the screen's size is not known
inline constexpr int FITTING_WINDOW_SCALE = 0;  // as large as fits the screen
inline constexpr int MAX_WINDOW_SCALE = 12;

// Which run an option belongs to. Page: only the browser page's, which makes its arguments from its query; its
// options are not the program's command line, and neither --help nor the manual lists them.
enum class OptionScope { Both, Window, Headless, Info, Page };

inline constexpr int LOWEST_SAMPLE_RATE_HZ = 8000;
inline constexpr int HIGHEST_SAMPLE_RATE_HZ = 192000;

// How the window shows the picture, as chosen by name; the window host maps the names to its own types.
struct ViewSettings {
  int scale = FITTING_WINDOW_SCALE;
  bool fullscreen = false;
  std::string aspect = "4:3";
  bool integer_scale = false;
  std::string filter = "sharp";
  bool vsync = true;
};

// Everything a run can be told, from the settings file and the command line.
struct SessionOptions {
  bool headless = false;
  SoundSettings sound;
  std::string script_path;
  std::string trace_path;
  std::string records_path;
  bool no_records = false;
  std::string data_dir;
  std::string language;  // a built-in language's code; empty: the window's locale, Spanish headless
  bool default_keys = false;
  bool write_config = false;
  ViewSettings view;
  std::string record_path;  // the window's key record
  bool daily = false;       // play the day's game of the board
  bool watch = false;       // the script is a replay to watch, with the viewer's keys for pause, speed and seeking
  std::string board_url;    // the world table each finished game is sent to; empty: none
  std::filesystem::path window_state_path;  // where the window keeps what the player last chose; empty: nowhere
  std::optional<uint64_t> stop_tick;
  std::vector<uint64_t> text_ticks;
  std::vector<std::pair<uint64_t, std::string>> screenshots;
  std::string audio_log_path;
  std::string wav_path;
  bool fast = false;                           // the page: virtual time as fast as it allows, no sound
  std::optional<uint32_t> random_state;        // the page: every game starts from it (a world table's day)
  int sample_rate_hz = OUTPUT_SAMPLE_RATE_HZ;  // the page: its sound device's rate
};

// Takes an option's value into `options`; returns an error message, empty when all is well. A switch gets
// "yes" (or "no" from a settings line that turns it off).
using TakeValue = std::string (*)(SessionOptions& options, std::string_view value);
// A setting's value as the settings file writes it ("yes"/"no" for a switch as the key says it).
using ShowValue = std::string (*)(const SessionOptions& options);

struct OptionEntry {
  std::string_view name;        // the long name, without the dashes
  char short_name = 0;          // 0: none
  std::string_view value_name;  // what the value looks like; empty for a switch
  OptionScope scope = OptionScope::Both;
  std::string_view setting;      // its key in the settings file, empty when it has none
  bool setting_inverts = false;  // the key says the opposite of the switch (vsync for --no-vsync)
  std::string_view help;         // one line for --help
  std::string_view manual;       // the manual's paragraph
  TakeValue take = nullptr;
  ShowValue show = nullptr;  // set for the settings keys
  bool is_switch() const { return value_name.empty(); }
};

std::span<const OptionEntry> option_table();
const OptionEntry* find_option(std::string_view long_name);
const OptionEntry* find_setting(std::string_view key);

// One option as given: the table's entry and its value ("yes" for a switch).
struct GivenOption {
  const OptionEntry* entry = nullptr;
  std::string value;
};

enum class CommandAction { Run, Help, Version, Verify };

struct CommandLine {
  CommandAction action = CommandAction::Run;
  bool headless = false;
  std::vector<GivenOption> given;  // in the order given
};

// Reads the arguments (without the program's name) in the manner of getopt_long: "--opt=value" or
// "--opt value", "-h", "-V", "--" ending the options, options in any order. Returns an error message, empty
// when all is well. It checks the form of the line only; apply_options() checks the values.
std::string parse_command_line(const std::vector<std::string_view>& args, CommandLine& line);

// Takes the options given into `options`, which holds the defaults or the settings already. Refuses an
// option of the other kind of run. Returns an error message, empty when all is well.
std::string apply_options(const CommandLine& line, SessionOptions& options);

// Takes the browser page's arguments into `options`: its own options and those of the others it passes on
// (--script, --ticks, --volume, --mute). Returns an error message, empty when all is well.
std::string apply_page_options(const CommandLine& line, SessionOptions& options);

// What is wrong with the options taken together (a capture past --ticks, a --data-dir that is no folder);
// empty when nothing.
std::string check_option_set(const SessionOptions& options);

// The line after an error message that points to --help, and the --help text.
std::string_view usage_hint();
std::string help_text(std::span<const std::string_view> script_keys);
// The manual's sections for the options, the settings keys and the script key names, in roff.
std::string manual_options(std::span<const std::string_view> script_keys);

// A switch's word, on the command line or in the settings: yes, true, on or 1 is true; no, false, off or 0
// false; any other word nullopt.
std::optional<bool> yes_or_no(std::string_view word);

// A whole number from `low` to `high` with nothing around it, into `value`; false (and `value` untouched)
// otherwise.
bool parse_int(std::string_view text, int low, int high, int& value);
bool parse_tick(std::string_view text, uint64_t& value);

}  // namespace rebote
