// rebote-board: the world table's server; every game sent is replayed before it counts.
#include <getopt.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "board/http_server.h"
#include "session/saved_data.h"

namespace {

using namespace rebote::board;

constexpr const char* USAGE =
    "usage: rebote-board [--db FILE|postgresql://...] [--listen ADDRESS] [--port N] [--site DIR]\n"
    "                    [--verifiers N] [--queue N] [--deadline SECONDS] [--rate-limit N]\n"
    "                    [--test-clock FILE]\n"
    "       rebote-board [--db ...] --remove ID\n"
    "  --db         the database: a SQLite file (default: $XDG_DATA_HOME/rebote/board.sqlite)\n"
    "               or a PostgreSQL URL, shared by any number of boards\n"
    "  --listen     the address to listen on (default 127.0.0.1)\n"
    "  --port       the port (default 8020; 0: any free one); the URL is printed once listening\n"
    "  --site       the built page's folder, served at /\n"
    "  --verifiers  replays verified at once (default: one a core)\n"
    "  --queue      replays waiting for a verifier beyond those (default: 4 a verifier); more get 503\n"
    "  --deadline   seconds a request may take from its first byte to its answer (default 10)\n"
    "  --rate-limit games a minute one address may send (default 30; 0: no limit)\n"
    "  --remove     takes the entry ID down and exits\n"
    "  --test-clock for tests: the wall clock is read from FILE (milliseconds since the epoch) at each use\n";

struct Options {
  std::string db;
  std::string listen = "127.0.0.1";
  int port = 8020;
  std::string site;
  long verifiers = 0;
  long queue = -1;
  double deadline_seconds = 10;
  double rate_limit = 30;
  std::string remove;
  std::string test_clock;
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "rebote-board: %s\n%s", message.c_str(), USAGE);
  std::exit(2);
}

// A clock file's time: one whole number of milliseconds since the epoch; nullopt when it holds none.
std::optional<int64_t> clock_file_ms(const std::string& path) {
  std::ifstream file(path);
  long long ms = 0;
  if (!(file >> ms) || ms < 0) return std::nullopt;
  return ms;
}

long whole_number(const char* text, const char* option, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
    usage_error(std::string("--") + option + " takes a whole number from " + std::to_string(low) + " to " +
                std::to_string(high));
  return value;
}

Options parse(int argc, char** argv) {
  static const option LONG[] = {{"db", required_argument, nullptr, 'd'},
                                {"listen", required_argument, nullptr, 'l'},
                                {"port", required_argument, nullptr, 'p'},
                                {"site", required_argument, nullptr, 's'},
                                {"verifiers", required_argument, nullptr, 'v'},
                                {"queue", required_argument, nullptr, 'q'},
                                {"deadline", required_argument, nullptr, 't'},
                                {"rate-limit", required_argument, nullptr, 'r'},
                                {"remove", required_argument, nullptr, 'x'},
                                {"test-clock", required_argument, nullptr, 'c'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  Options options;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "", LONG, nullptr)) != -1;) {
    switch (c) {
      case 'd': options.db = optarg; break;
      case 'l': options.listen = optarg; break;
      case 'p': options.port = static_cast<int>(whole_number(optarg, "port", 0, 65535)); break;
      case 's': options.site = optarg; break;
      case 'v': options.verifiers = whole_number(optarg, "verifiers", 1, 1024); break;
      case 'q': options.queue = whole_number(optarg, "queue", 0, 100000); break;
      case 't': options.deadline_seconds = static_cast<double>(whole_number(optarg, "deadline", 1, 3600)); break;
      case 'r': options.rate_limit = static_cast<double>(whole_number(optarg, "rate-limit", 0, 1000000)); break;
      case 'x': options.remove = optarg; break;
      case 'c': options.test_clock = optarg; break;
      case 'h': std::fputs(USAGE, stdout); std::exit(0);
      default: usage_error(std::string("unknown or incomplete option '") + argv[optind - 1] + "'");
    }
  }
  if (optind < argc) usage_error(std::string("unexpected argument '") + argv[optind] + "'");
  std::error_code error;
  if (!options.site.empty() && !std::filesystem::is_directory(options.site, error))
    usage_error("--site " + options.site + " is not a folder (the page is built by ./run-web --build)");
  if (!options.test_clock.empty() && !clock_file_ms(options.test_clock))
    usage_error("--test-clock " + options.test_clock + " holds no time (milliseconds since the epoch)");
  return options;
}

std::string default_database() {
  const auto folders = rebote::saved_data_folders();
  if (folders.data.empty()) usage_error("no data folder (neither XDG_DATA_HOME nor HOME is set): give --db");
  return (folders.data / "board.sqlite").string();
}

int remove_entry(Store& store, const std::string& id_text) {
  const auto id = parse_entry_id(id_text);
  if (!id) usage_error("--remove takes an entry's number");
  if (!store.remove(*id)) {
    std::fprintf(stderr, "rebote-board: no listed entry %lld\n", static_cast<long long>(*id));
    return 1;
  }
  std::printf("rebote-board: entry %lld taken down\n", static_cast<long long>(*id));
  return 0;
}

int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The board's wall clock: the system's, or for tests the time a file holds (the last good one while the file
// is being rewritten).
Board::Clock board_clock(const std::string& test_clock) {
  if (test_clock.empty()) return wall_clock_ms;
  auto last = std::make_shared<std::atomic<int64_t>>(clock_file_ms(test_clock).value_or(0));
  return [test_clock, last] {
    if (const auto ms = clock_file_ms(test_clock)) *last = *ms;
    return last->load();
  };
}

int serve(Store& store, const Options& options) {
  // Stop signals end the serving loop from a thread of their own; the connections being served finish.
  // SIGUSR2 only wakes that thread when serving ended by itself. Blocked before any thread starts (the
  // board's own among them), so that only that thread takes them.
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR2}) sigaddset(&stops, s);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);
  BoardSettings board_settings;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  board_settings.verify_running = options.verifiers > 0 ? static_cast<std::size_t>(options.verifiers) : cores;
  board_settings.verify_waiting =
      options.queue >= 0 ? static_cast<std::size_t>(options.queue) : 4 * board_settings.verify_running;
  board_settings.submits_per_minute = options.rate_limit;
  board_settings.tokens_per_minute = options.rate_limit * 2;
  Board board(store, board_settings, board_clock(options.test_clock));

  HttpSettings http;
  http.host = options.listen;
  http.port = options.port;
  http.site = options.site;
  http.request_deadline = std::chrono::milliseconds(static_cast<int64_t>(options.deadline_seconds * 1000));
  http.threads = board_settings.verify_running + board_settings.verify_waiting + 16;
  http.pending = 4 * http.threads;
  HttpBoard server(board, http);
  std::string error;
  const int port = server.bind(error);
  if (port < 0) {
    std::fprintf(stderr, "rebote-board: %s\n", error.c_str());
    return 1;
  }

  std::thread stopper([&server, stops] {
    int caught = 0;
    sigwait(&stops, &caught);
    if (caught != SIGUSR2) server.stop();
  });

  const std::string shown_host =
      options.listen.find(':') != std::string::npos ? "[" + options.listen + "]" : options.listen;
  std::printf("rebote-board: the world table is at http://%s:%d/  (%u verifiers; Ctrl+C stops it)\n",
              shown_host.c_str(), port, static_cast<unsigned>(board_settings.verify_running));
  std::fflush(stdout);
  const bool served = server.serve();
  pthread_kill(stopper.native_handle(), SIGUSR2);
  stopper.join();
  if (!served) {
    std::fprintf(stderr, "rebote-board: the listening socket failed\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  try {
    auto store = open_store(options.db.empty() ? default_database() : options.db);
    if (!options.remove.empty()) return remove_entry(*store, options.remove);
    return serve(*store, options);
  } catch (const StoreError& error) {
    std::fprintf(stderr, "rebote-board: %s\n", error.what());
    return 1;
  }
}
