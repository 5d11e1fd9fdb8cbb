// The board's one table of command-line options, the parser that reads it, and the --help text and the
// manual's option list written from it.
#include "board/board_options.h"

#include <algorithm>

#include "media/safe_text.h"
#include "platform/number_format.h"

namespace rebote::board {

namespace {

// Turns command-line arguments into BoardOptions and writes the help and manual texts, all from
// one table that ties an option's name and descriptions to the function taking its value. The
// parser looks the name up, finds the value after '=' or in the next argument, and calls that
// function, which checks the value, stores it and returns a message, empty on success. The first
// error ends the parsing, with the options before it already stored. Values are checked here for
// form and range only; whether a folder exists or an address is valid is left to the caller.
constexpr long MAX_VERIFIERS = 1024;
constexpr long MAX_QUEUE = 100000;
constexpr long MAX_DEADLINE_SECONDS = 3600;
constexpr long MAX_RATE_LIMIT = 1000000;
constexpr long MAX_PORT = 65535;
constexpr long MIN_CONNECTIONS = 16;
constexpr long MAX_CONNECTIONS = 1000000;
constexpr std::size_t HELP_NAME_COLUMN = 24;  // where the --help lines' text starts

// A whole number from `low` to `high` with nothing around it, or the message saying what the option takes.
std::string whole_number(std::string_view text, std::string_view option, long low, long high, long& value) {
  const std::optional<long> parsed = parse_whole_number(text, low, high);
  if (!parsed)
    return "--" + std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
           std::to_string(high);
  // Reached only with a number in range, so a refused value leaves the caller's variable as it
  // was. For example, 5 for connections, where `low` is 16, returns the message and keeps the
  // default.
  value = *parsed;
  return {};
}

// An empty `db` stands for the default file, so `--db=` is refused instead of quietly meaning the
// default.
std::string take_db(BoardOptions& options, std::string_view value) {
  if (value.empty()) return "--db takes a file or a postgresql:// URL";
  options.db = value;
  return {};
}

// Empty is refused for the same reason as in take_db: it would mean that the option was not given.
std::string take_data_dir(BoardOptions& options, std::string_view value) {
  if (value.empty()) return "--data-dir takes a folder";
  options.data_dir = value;
  return {};
}

std::string take_connections(BoardOptions& options, std::string_view value) {
  return whole_number(value, "connections", MIN_CONNECTIONS, MAX_CONNECTIONS, options.connections);
}

// Unlike the total, this one may be 0, which means no limit.
std::string take_connections_per_address(BoardOptions& options, std::string_view value) {
  return whole_number(value, "connections-per-address", 0, MAX_CONNECTIONS, options.connections_per_address);
}

// One address or several, comma-separated; the option may be given again.
std::string take_trusted_proxy(BoardOptions& options, std::string_view value) {
  // For "a,,b" the first pass adds "a", the second finds the comma at 0 and adds nothing, and the
  // third adds "b". An empty value adds no proxy and is no error.
  while (!value.empty()) {
    // find gives npos when no comma is left; the min turns that into the end of the text, so the
    // last address needs no case of its own.
    const std::size_t comma = std::min(value.find(','), value.size());
    if (comma > 0) options.trusted_proxies.emplace_back(value.substr(0, comma));
    // Clamped because remove_prefix past the end is undefined, and the last address has no comma
    // to skip.
    value.remove_prefix(std::min(comma + 1, value.size()));
  }
  return {};
}

std::string take_listen(BoardOptions& options, std::string_view value) {
  if (value.empty()) return "--listen takes an address";
  options.listen = value;
  return {};
}

// The number is read as a long and narrowed to the int field, which loses nothing up to MAX_PORT.
// Zero is allowed and asks for any free port.
std::string take_port(BoardOptions& options, std::string_view value) {
  long port = 0;
  std::string error = whole_number(value, "port", 0, MAX_PORT, port);
  options.port = static_cast<int>(port);
  return error;
}

// Empty is accepted here: it means the same as leaving the option out, no page to serve.
std::string take_site(BoardOptions& options, std::string_view value) {
  options.site = value;
  return {};
}

// Starts at 1 because 0 is the field's mark for one verifier a core, which is had by leaving the
// option out.
std::string take_verifiers(BoardOptions& options, std::string_view value) {
  return whole_number(value, "verifiers", 1, MAX_VERIFIERS, options.verifiers);
}

// Here 0 is a real setting, no waiting places, so the default is marked by -1, a value the range
// keeps from being typed.
std::string take_queue(BoardOptions& options, std::string_view value) {
  return whole_number(value, "queue", 0, MAX_QUEUE, options.queue);
}

std::string take_deadline(BoardOptions& options, std::string_view value) {
  long seconds = 0;
  std::string error = whole_number(value, "deadline", 1, MAX_DEADLINE_SECONDS, seconds);
  // Stored only on success, so a refused value does not overwrite the default.
  if (error.empty()) options.deadline_seconds = static_cast<double>(seconds);
  return error;
}

std::string take_rate_limit(BoardOptions& options, std::string_view value) {
  long games = 0;
  std::string error = whole_number(value, "rate-limit", 0, MAX_RATE_LIMIT, games);
  if (error.empty()) options.rate_limit = static_cast<double>(games);
  return error;
}

// Kept as text, since a non-empty `remove` is what makes the program take an entry down instead of
// serving. Whether it is a number is checked when the removal is done.
std::string take_remove(BoardOptions& options, std::string_view value) {
  if (value.empty()) return "--remove takes an entry's number";
  options.remove = value;
  return {};
}

// Only the file's name is checked here; the time in it is read by the caller.
std::string take_test_clock(BoardOptions& options, std::string_view value) {
  if (value.empty()) return "--test-clock takes a file";
  options.test_clock = value;
  return {};
}

// The value is ignored, as a switch has none; -h calls this directly, without going through the
// table.
std::string take_help(BoardOptions& options, std::string_view) {
  options.help = true;
  return {};
}

// The order here is the order in --help and in the manual. An empty value name makes an entry a
// switch, and a newline in the help text starts another aligned line. The defaults quoted in the
// texts, such as 8020 or 256, are plain words, so a changed default in BoardOptions must be
// changed here as well.
constexpr BoardOptionEntry TABLE[] = {
    {"db", "FILE|URL",
     "the database: a SQLite file (default: $XDG_DATA_HOME/rebote/board.sqlite)\n"
     "or a postgresql:// URL, shared by any number of boards",
     "The database: a SQLite file, made when missing (by default board.sqlite in $XDG_DATA_HOME/rebote, "
     "~/.local/share/rebote), or a libpq URL (postgresql://USER@HOST:PORT/NAME) of a PostgreSQL database that any "
     "number of boards share.",
     take_db},
    {"data-dir", "DIR", "the game's data files (PINCHA.BIN, TECLAINT.BIN), looked for once\n"
     "as the board starts (default: where rebote finds them)",
     "The folder of the game's data files, PINCHA.BIN and TECLAINT.BIN, looked for once as the board starts; "
     "without it they are looked for as rebote looks for them ($REBOTE_DATA_DIR, beside the executable, the "
     "installed data folder). The board does not start without them, and a replay refused because they could "
     "no longer be read is the board's fault (500), never the player's.",
     take_data_dir},
    {"listen", "ADDRESS", "the address to listen on (default 127.0.0.1)",
     "The address to listen on, IPv4 or IPv6 (default 127.0.0.1: this machine only).", take_listen},
    {"port", "N", "the port (default 8020; 0: any free one); the URL is printed once listening",
     "The TCP port (default 8020; 0 takes any free one). Once listening, the board prints its URL on standard "
     "output.",
     take_port},
    {"site", "DIR", "the built page's folder, served at /",
     "The built page's folder (./run-web --build makes it), served at /; without it the board serves the API "
     "alone.",
     take_site},
    {"verifiers", "N", "replays verified at once (default: one a core)",
     "How many replays are verified at once (default: one a core).", take_verifiers},
    {"queue", "N", "replays waiting for a verifier beyond those (default: 4 a verifier); more get 503",
     "How many more replays may wait for a verifier (default: four a verifier); beyond them a submission is "
     "answered 503 with Retry-After.",
     take_queue},
    {"deadline", "SECONDS", "seconds a request may take to come whole (default 10)",
     "The seconds a request may take from its start to its last byte (default 10); a slower client is cut "
     "off. An answer then has five seconds to be read; a kept-alive connection waits five seconds at most for "
     "its next request.",
     take_deadline},
    {"rate-limit", "N", "games a minute one address may send (default 30; 0: no limit)",
     "The games a minute one client address may send (default 30; 0: no limit); start tokens may come twice as "
     "often. More are answered 429 with Retry-After.",
     take_rate_limit},
    {"connections", "N", "connections open at once, in all (default 10000)",
     "How many connections may be open at once, in all (default 10000, within the system's limit of open "
     "files, which the board raises to its hard limit); beyond, new ones are closed at once.",
     take_connections},
    {"connections-per-address", "N", "connections open at once from one address\n"
     "(default 256; 0: no limit; a trusted proxy has none)",
     "How many connections one client address may have open at once (default 256; 0: no limit). A trusted "
     "proxy has no limit.",
     take_connections_per_address},
    {"trusted-proxy", "ADDRESS...", "proxies whose X-Forwarded-For names the client\n"
     "(comma-separated, or the option again)",
     "The IP addresses of reverse proxies in front of the board, comma-separated or the option given again. "
     "For a connection from one of them the client is the right-most address of X-Forwarded-For that is not "
     "itself a trusted proxy; the rate limits count that address. From any other connection X-Forwarded-For "
     "is ignored.",
     take_trusted_proxy},
    {"remove", "ID", "takes the entry ID down and exits",
     "Takes the listed entry ID down from the table and exits, without serving.", take_remove},
    {"test-clock", "FILE", "for tests: the wall clock is read from FILE (milliseconds since the epoch)",
     "For tests: the board's wall clock (its days, its live games' times, the live mark) is read from FILE, a "
     "whole number of milliseconds since the epoch, each time it is needed, so that a test can move it.",
     take_test_clock},
    {"help", "", "shows this help and exits", "Shows the options and exits.", take_help},
};

// The name must match exactly, so abbreviations are unknown options. The pointer is into the
// static table and stays valid.
const BoardOptionEntry* find_entry(std::string_view name) {
  for (const BoardOptionEntry& entry : TABLE) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

std::span<const BoardOptionEntry> board_option_table() { return TABLE; }

// Options are applied in the order given, so a repeated one replaces the earlier value, except
// --trusted-proxy, which adds to its list.
std::string parse_board_options(const std::vector<std::string_view>& args, BoardOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The board takes no plain arguments, so "--" is accepted only as the last one; anything after
    // it is reported, even if it looks like an option.
    if (arg == "--") {
      if (i + 1 < args.size()) return "unexpected argument '" + std::string(args[i + 1]) + "'";
      break;
    }
    // Ends the parsing at once, so arguments after -h are not checked.
    if (arg == "-h") return take_help(options, {});
    // Catches plain words and single-dash forms alike; -h is the one short option.
    if (!arg.starts_with("--")) return "unexpected argument '" + std::string(arg) + "'";
    // Only the first '=' divides, so a value may contain others: "--db=a=b" gives the name "db"
    // and the value "a=b".
    const std::size_t equals = arg.find('=');
    // In "--port=80" the '=' is at 6, so 4 characters from position 2 give "port". Without '=' the
    // rest of the argument is the name.
    const std::string_view name = arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
    const BoardOptionEntry* entry = find_entry(name);
    if (entry == nullptr) return "unknown option '" + std::string(arg) + "'";
    std::string_view value;
    if (equals != std::string_view::npos) {
      // Decided by the '=' alone, so "--help=" is refused although nothing follows it.
      if (entry->is_switch()) return "--" + std::string(name) + " takes no value";
      value = arg.substr(equals + 1);
    } else if (!entry->is_switch()) {
      if (i + 1 == args.size()) return "--" + std::string(name) + " needs a value (" +
                                       std::string(entry->value_name) + ")";
      // Takes the next argument whatever it looks like and steps over it, so "--queue -5" gets the
      // range message from whole_number rather than being called an unexpected argument.
      value = args[++i];
    }
    // The value is only a view of the argument; the functions that keep text copy it into strings
    // of `options`.
    const std::string error = entry->take(options, value);
    if (!error.empty()) return error;
  }
  return {};
}

std::string board_help_text() {
  std::string text =
      "usage: rebote-board [OPTION]...\n"
      "       rebote-board [--db FILE|URL] --remove ID\n"
      "The world table's server: every game sent is replayed before it counts.\n"
      "Options take their value as --opt VALUE or --opt=VALUE, in any order.\n\n";
  for (const BoardOptionEntry& entry : TABLE) {
    std::string names = "  --" + std::string(entry.name);
    if (!entry.is_switch()) names += " " + std::string(entry.value_name);
    std::string_view help = entry.help;
    // One pass a help line: the first carries the option's name, the later ones start blank.
    for (bool first = true; !help.empty(); first = false) {
      const std::size_t end = std::min(help.find('\n'), help.size());
      std::string line = first ? names : "";
      // "  --port N" has 10 characters and is padded to 24. "  --connections-per-address N" has
      // 29, past the column, so it grows to 30 and keeps one space before its text.
      line.resize(std::max(line.size() + 1, HELP_NAME_COLUMN), ' ');
      text += line + std::string(help.substr(0, end)) + "\n";
      // Skips the newline too, clamped for the last line, which has none.
      help.remove_prefix(std::min(end + 1, help.size()));
    }
  }
  // These numbers repeat what the program returns and EXIT_BOARD_USAGE, so they must change
  // together.
  text += "\nExit status: 0 after a stop signal (SIGINT, SIGTERM, SIGHUP), 1 a database or listening error,\n"
          "2 a bad command line. See rebote-board(8).\n";
  return text;
}

std::string board_manual_options() {
  std::string text = ".SH OPTIONS\nOptions take their value as\n.BI \\-\\-opt= VALUE\nor\n.BI \\-\\-opt \" VALUE\"\n"
                     "in any order.\n";
  for (const BoardOptionEntry& entry : TABLE) {
    text += ".TP\n";
    // The "-h" part is already written in roff, so it is joined on after the conversion instead of
    // going through it.
    const std::string names = (entry.name == "help" ? "\\-h, " : "") + roff("--" + std::string(entry.name));
    if (entry.is_switch()) {
      text += ".B " + names + "\n";
    } else {
      // .BI sets its arguments in bold and italic by turns. The quotes keep the name and its
      // trailing space as one bold argument; the value name is unquoted, so one with a space in it
      // would be split and turn bold again.
      text += ".BI \"" + names + " \" " + roff(entry.value_name) + "\n";
    }
    text += roff(entry.manual) + "\n";
  }
  return text;
}

}  // namespace rebote::board
