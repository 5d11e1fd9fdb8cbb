// The board's one table of command-line options, the parser that reads it, and the --help text and the
// manual's option list written from it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rebote::board {

inline constexpr int EXIT_BOARD_USAGE = 2;
inline constexpr int DEFAULT_PORT = 8020;
inline constexpr double DEFAULT_DEADLINE_SECONDS = 10;
inline constexpr double DEFAULT_RATE_LIMIT = 30;  // games a minute from one address
inline constexpr long DEFAULT_CONNECTIONS = 10000;
inline constexpr long DEFAULT_CONNECTIONS_PER_ADDRESS = 256;

// Everything the board can be told on its command line.
struct BoardOptions {
  std::string db;  // empty: the SQLite file in the data folder
  std::string data_dir;  // empty: where the game finds its data files
  std::string listen = "127.0.0.1";
  int port = DEFAULT_PORT;
  std::string site;
  long verifiers = 0;  // 0: one a core
  long queue = -1;     // -1: four a verifier
  double deadline_seconds = DEFAULT_DEADLINE_SECONDS;
  double rate_limit = DEFAULT_RATE_LIMIT;
  long connections = DEFAULT_CONNECTIONS;
  long connections_per_address = DEFAULT_CONNECTIONS_PER_ADDRESS;
  std::vector<std::string> trusted_proxies;  // their X-Forwarded-For names the client
  std::string remove;
  std::string test_clock;  // for tests: the file the wall clock is read from
  bool help = false;
};

// Takes an option's value into `options`; returns an error message, empty when all is well.
using TakeBoardValue = std::string (*)(BoardOptions& options, std::string_view value);

struct BoardOptionEntry {
  std::string_view name;        // the long name, without the dashes
  std::string_view value_name;  // what the value looks like; empty for a switch
  std::string_view help;        // the --help lines after the name, "\n" between lines
  std::string_view manual;      // the manual's paragraph
  TakeBoardValue take = nullptr;
  bool is_switch() const { return value_name.empty(); }
};

std::span<const BoardOptionEntry> board_option_table();

// Reads the arguments (without the program's name): "--opt=value" or "--opt value", "--" ending the
// options. Returns an error message, empty when all is well.
std::string parse_board_options(const std::vector<std::string_view>& args, BoardOptions& options);

std::string board_help_text();
// The manual's OPTIONS section, in roff.
std::string board_manual_options();

}  // namespace rebote::board
