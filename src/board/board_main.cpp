// rebote-board: the world table's server; every game sent is replayed before it counts.
#include <getopt.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <unistd.h>

#include <algorithm>

#include "board/board_options.h"
#include "board/http_server.h"
#include "board_api/board_api.h"
#include "media/user_folders.h"
#include "platform/files.h"

namespace {

using namespace rebote::board;

// Takes the program from its command line to a running server, or to the removal of one entry. The
// options are parsed and checked first, then the data folder is found, the database opened, and
// control passes to serving or to the removal. Serving loads the game's data once, hands it to the
// Board, and puts an HTTP server in front of that Board while a separate thread waits for stop
// signals. A bad option exits with status 2; a failure with the data files, the database or
// listening gives 1.
constexpr std::string_view DATA_FILES[] = {"PINCHA.BIN", "TECLAINT.BIN"};

// Both files must be regular and readable by this process. The error_code overload makes a missing
// file count as false instead of throwing.
bool data_files_in(const std::filesystem::path& folder) {
  return std::all_of(std::begin(DATA_FILES), std::end(DATA_FILES), [&](std::string_view name) {
    std::error_code missing;
    return std::filesystem::is_regular_file(folder / name, missing) && ::access((folder / name).c_str(), R_OK) == 0;
  });
}

// Does not return, so callers go on after it as if their check had passed.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "rebote-board: %s\nTry 'rebote-board --help' for the options.\n", message.c_str());
  std::exit(EXIT_BOARD_USAGE);
}

// A clock file's time: one whole number of milliseconds since the epoch; nullopt when it holds none.
std::optional<int64_t> clock_file_ms(const std::string& path) {
  std::ifstream file(path);
  long long ms = 0;
  // A missing or empty file fails the same extraction as text that is no number, so all of them
  // give nullopt, as a negative time does.
  if (!(file >> ms) || ms < 0) return std::nullopt;
  return ms;
}

BoardOptions parse(int argc, char** argv) {
  BoardOptions options;
  const std::string error = parse_board_options(std::vector<std::string_view>(argv + 1, argv + argc), options);
  if (!error.empty()) usage_error(error);
  if (options.help) {
    std::fputs(board_help_text().c_str(), stdout);
    std::exit(0);
  }
  // With an error_code, a path that cannot be examined counts as not a folder and gets the usage
  // message instead of an exception.
  std::error_code missing;
  if (!options.site.empty() && !std::filesystem::is_directory(options.site, missing))
    usage_error("--site " + options.site + " is not a folder (the page is built by ./run-web --build)");
  if (!options.data_dir.empty() && !std::filesystem::is_directory(options.data_dir, missing))
    usage_error("--data-dir " + options.data_dir + " is not a folder");
  if (!options.test_clock.empty() && !clock_file_ms(options.test_clock))
    usage_error("--test-clock " + options.test_clock + " holds no time (milliseconds since the epoch)");
  return options;
}

// The folder the game's data files are in, looked for once as the game looks for them; the board does not
// start without them.
std::filesystem::path game_data_folder(const BoardOptions& options) {
  // When the link cannot be read, `error` is set and the search gets an empty path for the
  // executable.
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  // --data-dir replaces the usual folders rather than joining them, so a wrong folder there is
  // reported and no other is tried.
  const auto folders = options.data_dir.empty()
                           ? rebote::default_data_folders(error ? std::filesystem::path() : self)
                           : std::vector<std::filesystem::path>{options.data_dir};
  // The list's order is the priority: the first folder with both files wins, and one holding a
  // single file is passed over.
  for (const auto& folder : folders) {
    if (data_files_in(folder)) return folder;
  }
  std::string looked;
  for (const auto& folder : folders) looked += (looked.empty() ? "" : ", ") + folder.string();
  std::fprintf(stderr,
               "rebote-board: the game's data files (PINCHA.BIN, TECLAINT.BIN) are not in %s%s; give --data-dir DIR\n",
               options.data_dir.empty() ? "any of " : "", options.data_dir.empty() ? looked.c_str() : options.data_dir.c_str());
  std::exit(1);
}

std::string default_database() {
  const auto folders = rebote::saved_data_folders();
  if (folders.data.empty()) usage_error("no data folder (neither XDG_DATA_HOME nor HOME is set): give --db");
  return (folders.data / "board.sqlite").string();
}

int remove_entry(Store& store, const std::string& id_text) {
  // Text that is no entry number is a usage error (status 2), while a number that is not listed
  // returns 1.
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
  // Copies of the returned function share this one value, and it is atomic because they may be
  // called from several threads.
  auto last = std::make_shared<std::atomic<int64_t>>(clock_file_ms(test_clock).value_or(0));
  return [test_clock, last] {
    if (const auto ms = clock_file_ms(test_clock)) *last = *ms;
    return last->load();
  };
}

int serve(Store& store, const BoardOptions& options, const std::filesystem::path& data_folder) {
  // Stop signals end the serving loop from a thread of their own (blocked here, before any other thread
  // starts, so that none of them takes a signal); the requests under way finish. SIGUSR2 only wakes that
  // thread when serving ended by itself.
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR2}) sigaddset(&stops, s);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // Without this, writing to a connection the client has closed would kill the process; now the
  // write just fails.
  signal(SIGPIPE, SIG_IGN);
  BoardSettings board_settings;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  board_settings.verify_running = options.verifiers > 0 ? static_cast<std::size_t>(options.verifiers) : cores;
  // Only a negative queue means the default: 8 verifiers then get 32 waiting places, while --queue
  // 0 really leaves none.
  board_settings.verify_waiting =
      options.queue >= 0 ? static_cast<std::size_t>(options.queue) : 4 * board_settings.verify_running;
  board_settings.submits_per_minute = options.rate_limit;
  // The default 30 games a minute gives 60 tokens; a limit of 0 stays 0 for both, which is no
  // limit.
  board_settings.tokens_per_minute = options.rate_limit * 2;
  board_settings.game_data_ready = [data_folder] { return data_files_in(data_folder); };
  std::string data_error;
  std::optional<rebote::GameData> data = rebote::GameData::load({data_folder}, data_error);
  if (!data) {
    std::fprintf(stderr, "rebote-board: %s\n", data_error.c_str());
    return 1;
  }
  board_settings.game_data = std::make_shared<const rebote::GameData>(std::move(*data));
  // Needs game_data, set just above, and runs before the Board is built, since the Board reads the
  // best games as it is constructed. A stored replay that does not verify yields nullopt in place
  // of a fingerprint.
  const long renewed = store.renew_fingerprints([&board_settings](const std::string& replay) -> std::optional<std::string> {
    const rebote::VerifyResult result = rebote::verify_replay(replay, *board_settings.game_data);
    return result.valid() ? std::optional<std::string>(result.fingerprint) : std::nullopt;
  });
  if (renewed > 0) std::fprintf(stderr, "rebote-board: %ld stored games given the fingerprint of their frames\n", renewed);
  // Declared before the server, whose stream route holds a reference to it, so that it is
  // destroyed after the server.
  Board board(store, board_settings, board_clock(options.test_clock));

  HttpSettings http;
  http.host = options.listen;
  http.port = options.port;
  http.site = options.site;
  http.request_deadline = std::chrono::milliseconds(static_cast<int64_t>(options.deadline_seconds * 1000));
  http.max_connections = static_cast<std::size_t>(options.connections);
  http.connections_per_address = static_cast<std::size_t>(options.connections_per_address);
  // Taken from the board's own count of running and waiting verifications, so the two limits
  // cannot drift apart.
  http.verify_threads = board.verify_capacity();
  // The option parser only splits the list; each address is first checked here, and a bad one
  // still exits as a usage error.
  for (const auto& proxy : options.trusted_proxies) {
    std::string error;
    if (!http.proxies.add(proxy, error)) usage_error("--trusted-proxy: " + error);
  }
  HttpBoard server(board, http);
  // Both closures hold the stream's shared_ptr, so it lives as long as the board keeps the sink. A
  // refusal from live_watch is returned to the server as it is.
  server.add_stream_route(std::string(rebote::board_api::LIVE_GAME_PATH),
                          std::string(rebote::board_api::EVENT_STREAM_TYPE),
                          [&board](std::string_view id, const std::string&, std::string_view resume_from,
                                   const std::shared_ptr<ResponseStream>& stream) {
                            return board.live_watch(id, resume_from,
                                                    {[stream](std::string_view bytes) { return stream->push(bytes); },
                                                     [stream] { stream->close(); }});
                          });
  std::string error;
  // Binding comes before the stopper thread starts, so this failure can return with no thread to
  // join. The result is the port really bound, which matters with --port 0.
  const int port = server.bind(error);
  if (port < 0) {
    std::fprintf(stderr, "rebote-board: %s\n", error.c_str());
    return 1;
  }

  // sigwait takes a signal only because it is blocked, and stop() runs in an ordinary thread, free
  // of the limits on signal handlers.
  std::thread stopper([&server, stops] {
    int caught = 0;
    sigwait(&stops, &caught);
    if (caught != SIGUSR2) server.stop();
  });

  // An IPv6 address contains colons, so a URL needs brackets to tell them from the one before the
  // port.
  const std::string shown_host =
      options.listen.find(':') != std::string::npos ? "[" + options.listen + "]" : options.listen;
  std::printf("rebote-board: the world table is at http://%s:%d/  (%u verifiers; Ctrl+C stops it)\n",
              shown_host.c_str(), port, static_cast<unsigned>(board_settings.verify_running));
  // Output to a pipe is buffered, so without the flush a script waiting for the URL would not see
  // it.
  std::fflush(stdout);
  const bool served = server.serve(error);
  // The thread is not joined yet, so its handle is valid even if a stop signal has already ended
  // it.
  pthread_kill(stopper.native_handle(), SIGUSR2);
  stopper.join();
  if (!served) {
    std::fprintf(stderr, "rebote-board: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const BoardOptions options = parse(argc, argv);
  std::filesystem::path data_folder;
  // A removal needs only the database, so it works on a machine without the game's data files.
  if (options.remove.empty()) {
    data_folder = game_data_folder(options);
  }
  try {
    // Held here so that the store outlives the Board, which keeps a reference to it.
    auto store = open_store(options.db.empty() ? default_database() : options.db);
    if (!options.remove.empty()) return remove_entry(*store, options.remove);
    return serve(*store, options, data_folder);
  } catch (const StoreError& error) {
    std::fprintf(stderr, "rebote-board: %s\n", error.what());
    return 1;
  }
}
