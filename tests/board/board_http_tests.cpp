// The board's HTTP side apart from the API: whose address a request is counted under, which paths name a
// page's file, the best games kept in memory, the bounded work pool, and a streamed answer end to end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "board/client_address.h"
#include "board/http_server.h"
#include "board/response_stream.h"
#include "board/site_files.h"
#include "board/sql_store.h"
#include "board/top_cache.h"
#include "board/work_pool.h"

namespace rebote::board {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first tests call the address, path, cache, pool and stream code directly, without a socket.
// The last two run a real HttpBoard inside ServedBoard and talk to it over loopback sockets: the
// route handler, called away from the test's thread, hands the ResponseStream to a variable of the
// test, which then pushes events and reads what arrives at the client. Waits for a job, a handler
// or client data are limited by GENEROUS, so a lost wake-up shows as a failure.
constexpr auto GENEROUS = 30s;  // the most any wait here may take on a busy machine

// The cases describe a walk that begins at the peer and goes through the forwarded list from right
// to left for as long as the address reached is a known proxy. The first one that is not is the
// client. An unreadable entry ends the walk, and the answer stays with the proxy reached before
// it.
TEST(TrustedProxies, TheClientIsTheRightMostAddressThatIsNoProxy) {
  TrustedProxies proxies;
  std::string error;
  ASSERT_TRUE(proxies.add("127.0.0.1", error));
  // Added in its IPv6-mapped form but met in plain IPv4 form in the cases below, so both spellings
  // must compare equal.
  ASSERT_TRUE(proxies.add("::ffff:127.0.9.9", error));
  ASSERT_TRUE(proxies.add("2001:db8::1", error));
  EXPECT_FALSE(proxies.add("127.0.0.300", error));
  EXPECT_NE(error.find("127.0.0.300"), std::string::npos);
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"127.0.0.1", "", "127.0.0.1"},                                // a proxy that names no one
      {"127.0.0.1", "127.0.113.5", "127.0.113.5"},                   // the one client behind it
      {"127.0.0.1", "127.0.100.7, 127.0.113.5", "127.0.113.5"},     // a forged left part is ignored
      {"127.0.0.1", "127.0.113.5,127.0.9.9", "127.0.113.5"},          // through two trusted proxies
      {"127.0.0.1", "127.0.113.5, 2001:DB8::1", "127.0.113.5"},      // the same address in another form
      {"127.0.0.1", "::ffff:127.0.113.5", "127.0.113.5"},            // IPv4 written as IPv6
      {"127.0.0.1", "2001:db8::7", "2001:db8::7"},
      {"127.0.0.1", "127.0.113.5, not-an-address", "127.0.0.1"},     // nothing to its left can be trusted
      {"127.0.0.1", "127.0.9.9, 127.0.0.1", "127.0.0.1"},             // proxies only
      {"127.0.2.1", "127.0.113.5", "127.0.2.1"},                     // not from a proxy: the header is no one's
  };
  for (const auto& [peer, forwarded, client] : cases)
    EXPECT_EQ(proxies.client_of(peer, forwarded), client) << peer << " / " << forwarded;
  // With no proxies added, the peer is the answer and the header is ignored.
  EXPECT_EQ(TrustedProxies().client_of("127.0.0.1", "127.0.113.5"), "127.0.0.1");
}

TEST(SiteFiles, OnlyPlainPathsNameAFileAndEachHasItsType) {
  // The path with a NUL is built with an explicit length of 4; from the bare literal the string
  // would end at the NUL and become the plain path "/a".
  const std::vector<std::pair<std::string, bool>> paths = {
      {"/", true},           {"/index.html", true}, {"/images/icon-32.png", true}, {"/a/b/", true},
      {"", false},           {"index.html", false}, {"//etc", false},              {"/../x", false},
      {"/a/../x", false},    {"/.git/config", false}, {"/a/.x", false},            {"/a b", false},
      {"/a%2e", false},      {std::string("/a\0b", 4), false}, {"/\x01", false},   {"/caf\xc3\xa9", false},
  };
  for (const auto& [path, plain] : paths) EXPECT_EQ(plain_site_path(path), plain) << path;
  // Only a dot in the last part of the path starts an extension, so "a.b/c" has none, and the
  // match is case-sensitive, so "x.HTML" gets the general type.
  const std::vector<std::pair<std::string, std::string>> types = {
      {"index.html", "text/html; charset=utf-8"}, {"main.js", "text/javascript; charset=utf-8"},
      {"rebote.wasm", "application/wasm"},        {"manifest.webmanifest", "application/manifest+json"},
      {"a.b/c", "application/octet-stream"},      {"README", "application/octet-stream"},
      {"x.HTML", "application/octet-stream"},
  };
  for (const auto& [name, type] : types) EXPECT_EQ(content_type_of(name), type) << name;
}

GameRow row(int64_t id, int score, bool assisted = false) {
  GameRow game;
  game.id = id;
  game.score = score;
  game.assisted = assisted;
  return game;
}

// value() throws when the cache holds no list, so a list not yet loaded fails the test and is not
// mistaken for an empty one.
std::vector<int64_t> ids(const std::optional<std::vector<GameRow>>& games) {
  std::vector<int64_t> out;
  for (const auto& game : games.value()) out.push_back(game.id);
  return out;
}

TEST(TopCache, PlacesEachAcceptedGameAndDropsAListReadBeforeIt) {
  TopCache cache(3);
  // Before the first replace the answer is no list at all, which tells the caller to read the
  // database.
  EXPECT_FALSE(cache.first(false, 10));
  cache.replace(false, {row(1, 500), row(2, 300)}, cache.generation());
  // An empty list still counts as loaded, which is why game 6 can be placed in it below.
  cache.replace(true, {}, cache.generation());
  // With a depth of 3 the list goes from 1, 2 to 1, 2, 3, and then game 4 with 900 points pushes
  // game 3 out: 4, 1, 2. Game 6 is assisted and goes to the other list only.
  cache.add(row(3, 300));  // equal scores: the earlier first
  cache.add(row(4, 900));
  cache.add(row(5, 100));  // past the depth
  cache.add(row(6, 50, true));
  EXPECT_EQ(ids(cache.first(false, 10)), (std::vector<int64_t>{4, 1, 2}));
  EXPECT_EQ(ids(cache.first(false, 2)), (std::vector<int64_t>{4, 1}));
  EXPECT_EQ(ids(cache.first(true, 10)), (std::vector<int64_t>{6}));
  // A list read from the database before the last add may lack that game: it is not taken.
  const uint64_t read_at = cache.generation();
  // This add moves the generation past read_at, so the replace that follows is dropped and game 7
  // stays first.
  cache.add(row(7, 1000));
  cache.replace(false, {row(1, 500)}, read_at);
  EXPECT_EQ(ids(cache.first(false, 1)), (std::vector<int64_t>{7}));
  // With the current generation the list is taken whole, and game 7 goes because the new list
  // lacks it.
  cache.replace(false, {row(1, 500)}, cache.generation());
  EXPECT_EQ(ids(cache.first(false, 10)), (std::vector<int64_t>{1}));
}

TEST(WorkPool, TakesThreadsAndItsLineAndRefusesTheRestUntilOneEnds) {
  // Two threads and one place in line make three jobs at most. The posts do not wait for the
  // threads to start, so jobs taken but not yet picked up must count correctly too.
  WorkPool pool(2, 1);
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool release = false;
  const auto job = [&] {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    // Holds the thread until release is set, so no job can end early and make room for the fourth
    // post.
    changed.wait(lock, [&] { return release; });
  };
  EXPECT_TRUE(pool.post(job));
  EXPECT_TRUE(pool.post(job));
  EXPECT_TRUE(pool.post(job));  // waits in line
  EXPECT_FALSE(pool.post(job));
  {
    std::unique_lock lock(mutex);
    // The count stands at exactly 2 here, as the third job cannot start while both threads are
    // held. Once release is set, it runs straight through.
    ASSERT_TRUE(changed.wait_for(lock, GENEROUS, [&] { return started == 2; }));
    release = true;
    changed.notify_all();
  }
  // The job in line is run as well before stop returns, so started can be read below without the
  // mutex.
  pool.stop();  // what was taken runs to its end
  EXPECT_EQ(started, 3);
  EXPECT_FALSE(pool.post(job));
}

TEST(ResponseStream, SleepsWhenEmptyWakesOnPushAndEndsOnceDrained) {
  int suspended = 0, resumed = 0, cut = 0;
  // The callbacks are, in order, suspend, resume and cut; the counters show how often the stream
  // calls each.
  ResponseStream stream({[&] { ++suspended; }, [&] { ++resumed; }, [&] { ++cut; }});
  std::array<char, 8> buffer{};
  EXPECT_EQ(stream.take(buffer.data(), buffer.size()), ResponseStream::TAKE_WAIT);
  EXPECT_EQ((std::pair{suspended, resumed}), (std::pair{1, 0}));
  EXPECT_TRUE(stream.push("data: 1234567890\n\n"));
  EXPECT_EQ(resumed, 1);
  EXPECT_TRUE(stream.push("x"));  // awake already: no second wake
  EXPECT_EQ(resumed, 1);
  std::string taken;
  // The two pushes make 19 bytes, more than two fills of the 8-byte buffer, so this also checks
  // that a push is handed out in pieces. The stream is still open when it runs empty, so the loop
  // relies on TAKE_WAIT not being above zero.
  for (long n; (n = stream.take(buffer.data(), buffer.size())) > 0;) taken.append(buffer.data(), static_cast<std::size_t>(n));
  EXPECT_EQ(taken, "data: 1234567890\n\nx");
  stream.close();
  EXPECT_FALSE(stream.push("late"));
  EXPECT_EQ(stream.take(buffer.data(), buffer.size()), ResponseStream::TAKE_END);
  EXPECT_EQ(cut, 0);
}

TEST(ResponseStream, AClientTooSlowIsCutAndAGoneOneRefusesPushes) {
  int cut = 0;
  ResponseStream slow({[] {}, [] {}, [&] { ++cut; }});
  const std::string block(64 * 1024, 'e');
  int pushed = 0;
  while (slow.push(block)) ++pushed;
  // Nothing takes from this stream, so the blocks that fit whole under the limit are accepted; the
  // next push is refused and cuts the connection once.
  EXPECT_EQ(pushed, static_cast<int>(ResponseStream::MAX_QUEUED_BYTES / block.size()));
  EXPECT_EQ(cut, 1);
  EXPECT_FALSE(slow.open());
  int resumed = 0;
  ResponseStream gone({[] {}, [&] { ++resumed; }, [] {}});
  // After detach a push must not call resume, as the connection it would wake is gone.
  gone.detach();
  EXPECT_FALSE(gone.push("x"));
  EXPECT_EQ(resumed, 0);
}

// A board on 127.0.0.1 with a stream route, served on a thread of its own.
class ServedBoard {
 public:
  // The comma expression creates the folder before SQLite opens its file there, and the process id
  // keeps test processes running side by side apart. The route is added and the port stored before
  // the serving thread starts.
  explicit ServedBoard(HttpBoard::StreamHandler handler)
      : folder_(fs::temp_directory_path() / ("rebote_http_test_" + std::to_string(::getpid()))),
        store_((fs::create_directories(folder_), std::make_unique<SqlStore>(open_sqlite_database((folder_ / "b.sqlite").string())))),
        board_(*store_, BoardSettings{}, [] { return int64_t{0}; }),
        http_(board_, settings()) {
    http_.add_stream_route("/api/live/", "text/event-stream", std::move(handler));
    std::string error;
    port_ = http_.bind(error);
    EXPECT_GT(port_, 0) << error;
    served_ = std::async(std::launch::async, [this] {
      std::string error;
      return http_.serve(error);
    });
  }
  // The server has to end before its folder is removed. A test may have called stop already, so a
  // second stop must do no harm.
  ~ServedBoard() {
    http_.stop();
    served_.wait();
    fs::remove_all(folder_);
  }
  void stop() { http_.stop(); }
  // wait_for leaves the future's result in place, so the destructor can wait on it again.
  bool stopped_within(std::chrono::seconds wait) { return served_.wait_for(wait) == std::future_status::ready; }

  int connect_client() const {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Makes a blocked recv give up after 30 seconds, so that read_until returns what it has. The
    // caller closes the socket.
    timeval limit{static_cast<long>(GENEROUS.count()), 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return sock;
  }

 private:
  static HttpSettings settings() {
    HttpSettings settings;
    // Port 0 lets the system choose a free port; bind returns the one it got.
    settings.port = 0;
    return settings;
  }

  // The order matters: the store needs the folder, the board the store, and the server the board.
  fs::path folder_;
  std::unique_ptr<SqlStore> store_;
  Board board_;
  HttpBoard http_;
  int port_ = -1;
  std::future<bool> served_;
};

// Reads from the socket until `wanted` has come (or the connection ends); what came.
std::string read_until(int sock, const std::string& wanted) {
  std::string got;
  std::array<char, 4096> buffer{};
  // Searches the whole text again after each read, so a match split over two reads is found. Bytes
  // that came after the match are returned too and are lost to a later call.
  while (got.find(wanted) == std::string::npos) {
    const ssize_t n = ::recv(sock, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return got;
}

TEST(StreamedAnswer, EventsReachTheClientAsPushedAndAClientGoneIsNoticed) {
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<ResponseStream> kept;
  // Declared after the mutex, the condition and the pointer its handler captures, so it is
  // destroyed first and the server has ended before they go.
  ServedBoard served([&](std::string_view rest, const std::string& address, std::string_view,
                         const std::shared_ptr<ResponseStream>& stream) -> std::optional<Reply> {
    // A returned Reply is sent as an ordinary answer; returning nullopt leaves the stream open for
    // pushes.
    if (rest != "7") return Reply{404, R"({"reason":"no such live game"})", std::nullopt};
    EXPECT_EQ(address, "127.0.0.1");
    const std::lock_guard lock(mutex);
    kept = stream;
    changed.notify_all();
    return std::nullopt;
  });
  const int other = served.connect_client();
  const std::string missing = "GET /api/live/8 HTTP/1.1\r\nHost: b\r\n\r\n";
  ::send(other, missing.data(), missing.size(), MSG_NOSIGNAL);
  EXPECT_NE(read_until(other, "no such live game").find(" 404 "), std::string::npos);
  ::close(other);

  const int client = served.connect_client();
  const std::string request = "GET /api/live/7 HTTP/1.1\r\nHost: b\r\n\r\n";
  ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
  std::shared_ptr<ResponseStream> stream;
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, GENEROUS, [&] { return kept != nullptr; }));
    stream = kept;
  }
  EXPECT_TRUE(stream->push("data: one\n\n"));
  // The status line and headers come before the first event, so reading up to the event brings
  // them along for the checks below.
  const std::string head = read_until(client, "data: one");
  EXPECT_NE(head.find("HTTP/1.1 200"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
  std::thread later([stream] { stream->push("data: two\n\n"); });  // from another thread, the client waiting
  EXPECT_NE(read_until(client, "data: two").find("data: two"), std::string::npos);
  later.join();
  ::close(client);
  // Once the client has gone, a push or two later the stream says so.
  const auto deadline = std::chrono::steady_clock::now() + GENEROUS;
  // A closed client is only noticed when sending to it fails, so the first pushes may still be
  // accepted. The loop repeats them until one is refused or the deadline passes.
  while (stream->push(": keep-alive\n\n") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(stream->open());
}

TEST(StreamedAnswer, AStopEndsAnOpenStreamAtOnce) {
  std::shared_ptr<ResponseStream> kept;
  std::promise<void> opened;
  ServedBoard served([&](std::string_view, const std::string&, std::string_view,
                         const std::shared_ptr<ResponseStream>& stream) {
    kept = stream;
    opened.set_value();
    return std::optional<Reply>();
  });
  const int client = served.connect_client();
  const std::string request = "GET /api/live/1 HTTP/1.1\r\nHost: b\r\n\r\n";
  ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
  // Waiting for the promise also makes kept visible to this thread, so no mutex is needed.
  ASSERT_EQ(opened.get_future().wait_for(GENEROUS), std::future_status::ready);
  served.stop();
  EXPECT_TRUE(served.stopped_within(std::chrono::duration_cast<std::chrono::seconds>(GENEROUS)));
  // The test's own pointer keeps the stream object alive after the server has dropped the
  // connection, so the refusal can still be checked.
  EXPECT_FALSE(kept->push("data: after the stop\n\n"));
  ::close(client);
}

}  // namespace
}  // namespace rebote::board
