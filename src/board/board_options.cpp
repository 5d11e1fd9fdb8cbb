// rebote-board's options: the one table, its parser and its help.
#include "board/board_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rebote::board {

namespace {

constexpr BoardOption OPTIONS[] = {
    {"db", "FILE|postgresql://...",
     "the database: a SQLite file (default: $XDG_DATA_HOME/rebote/board.sqlite)\n"
     "or a PostgreSQL URL, shared by any number of boards"},
    {"data-dir", "DIR", "the game's data files (PINCHA.BIN, TECLAINT.BIN); default: where rebote finds them"},
    {"listen", "ADDRESS", "the address to listen on (default 127.0.0.1)"},
    {"port", "N", "the port (default 8020; 0: any free one); the URL is printed once listening"},
    {"site", "DIR", "the built page's folder, served at /"},
    {"verifiers", "N", "replays verified at once (default: one a core)"},
    {"queue", "N", "replays waiting for a verifier beyond those (default: 4 a verifier); more get 503"},
    {"deadline", "SECONDS", "seconds a request may take to arrive whole, from its start (default 10)"},
    {"rate-limit", "N", "games a minute one address may send, twice that in tokens (default 30; 0: no limit)"},
    {"connections", "N", "connections open at once, in all (default 10000)"},
    {"connections-per-address", "N",
     "connections open at once from one address (default 256; 0: no limit);\n"
     "a trusted proxy has no limit"},
    {"trusted-proxy", "ADDRESS...",
     "proxies (IP addresses, comma-separated or the option repeated) whose X-Forwarded-For\n"
     "names the client: its right-most address that is not a trusted proxy; otherwise ignored"},
    {"remove", "ID", "takes the entry ID down and exits"},
    {"help", nullptr, "prints this and exits"},
};

constexpr int FIRST_CODE = 256;  // getopt codes of the table's rows, past every character

bool whole_number(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// Sets one option's value; false with `error` set when the value is wrong.
bool take(BoardOptions& options, std::string_view name, const char* value, std::string& error) {
  struct Number {
    const char* name;
    long BoardOptions::*field;
    long low, high;
  };
  static constexpr Number NUMBERS[] = {
      {"verifiers", &BoardOptions::verifiers, 1, 1024},
      {"queue", &BoardOptions::queue, 0, 100000},
      {"deadline", &BoardOptions::deadline_seconds, 1, 3600},
      {"rate-limit", &BoardOptions::rate_limit, 0, 1000000},
      {"connections", &BoardOptions::connections, 16, 1000000},
      {"connections-per-address", &BoardOptions::connections_per_address, 0, 1000000},
  };
  for (const auto& number : NUMBERS) {
    if (name != number.name) continue;
    if (whole_number(value, number.low, number.high, options.*number.field)) return true;
    error = "--" + std::string(name) + " takes a whole number from " + std::to_string(number.low) + " to " +
            std::to_string(number.high);
    return false;
  }
  if (name == "port") {
    long port = 0;
    if (!whole_number(value, 0, 65535, port)) {
      error = "--port takes a whole number from 0 to 65535";
      return false;
    }
    options.port = static_cast<int>(port);
  } else if (name == "trusted-proxy") {
    std::string_view list = value;
    while (!list.empty()) {
      const auto comma = list.find(',');
      const std::string_view one = list.substr(0, comma);
      if (!one.empty()) options.trusted_proxies.emplace_back(one);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
  } else if (name == "db") {
    options.db = value;
  } else if (name == "data-dir") {
    options.data_dir = value;
  } else if (name == "listen") {
    options.listen = value;
  } else if (name == "site") {
    options.site = value;
  } else if (name == "remove") {
    options.remove = value;
  } else if (name == "help") {
    options.help = true;
  }
  return true;
}

}  // namespace

std::span<const BoardOption> board_option_table() { return OPTIONS; }

std::string board_usage() {
  std::string text = "usage: rebote-board [OPTION]...\n       rebote-board [--db ...] --remove ID\n";
  for (const auto& option : OPTIONS) {
    std::string head = std::string("  --") + option.name + (option.argument ? std::string(" ") + option.argument : "");
    std::string_view help = option.help;
    bool first = true;
    while (!help.empty()) {
      const auto newline = help.find('\n');
      const std::string_view line = help.substr(0, newline);
      constexpr std::size_t HELP_COLUMN = 36;
      std::string lead = first ? head : "";
      lead.resize(std::max(HELP_COLUMN, lead.size() + 1), ' ');
      text += lead + std::string(line) + "\n";
      first = false;
      help = newline == std::string_view::npos ? std::string_view() : help.substr(newline + 1);
    }
  }
  return text;
}

std::optional<BoardOptions> parse_board_options(int argc, char** argv, std::string& error) {
  std::vector<option> table;
  for (std::size_t i = 0; i < std::size(OPTIONS); ++i)
    table.push_back({OPTIONS[i].name, OPTIONS[i].argument ? required_argument : no_argument, nullptr,
                     FIRST_CODE + static_cast<int>(i)});
  table.push_back({nullptr, 0, nullptr, 0});
  BoardOptions options;
  opterr = 0;
  optind = 1;
  for (int code; (code = getopt_long(argc, argv, "", table.data(), nullptr)) != -1;) {
    if (code < FIRST_CODE) {
      error = std::string("unknown or incomplete option '") + argv[optind - 1] + "'";
      return std::nullopt;
    }
    if (!take(options, OPTIONS[code - FIRST_CODE].name, optarg, error)) return std::nullopt;
  }
  if (optind < argc) {
    error = std::string("unexpected argument '") + argv[optind] + "'";
    return std::nullopt;
  }
  return options;
}

}  // namespace rebote::board
