// rebote-board's options: one table from which the parser, --help and the man page's list all come.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rebote::board {

struct BoardOptions {
  std::string db;
  std::string data_dir;
  std::string listen = "127.0.0.1";
  int port = 8020;
  std::string site;
  long verifiers = 0;  // 0: one a core
  long queue = -1;     // -1: four a verifier
  long deadline_seconds = 10;
  long rate_limit = 30;
  long connections = 10000;
  long connections_per_address = 256;
  std::vector<std::string> trusted_proxies;
  std::string remove;
  bool help = false;
};

struct BoardOption {
  const char* name;      // without the dashes
  const char* argument;  // nullptr: a switch
  const char* help;      // one or more lines, for --help and the man page
};

std::span<const BoardOption> board_option_table();

// The usage line and every option with its help, as --help prints it.
std::string board_usage();

// Reads the arguments; nullopt with `error` set on an unknown option, a missing or wrong value.
std::optional<BoardOptions> parse_board_options(int argc, char** argv, std::string& error);

}  // namespace rebote::board
