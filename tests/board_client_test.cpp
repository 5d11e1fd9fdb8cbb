// What the window says of a world table's answer to a game it sent: taken, refused with the board's reason, or
// no answer, in the run's language; the board's words shown as plain printable text.
#include "host/sdl/board_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rebote {
namespace {

TEST(BoardNotice, SaysWhatTheBoardAnswered) {
  const std::vector<std::tuple<long, std::string, std::string, std::string>> cases = {
      {200, R"({"accepted": true, "rank": 3, "reason": "", "id": 7, "live": true})", "",
       "the world table took the game, rank 3, played live"},
      {200, R"({"accepted":true,"rank":12,"live":false})", "", "the world table took the game, rank 12"},
      {409, R"({"accepted":false,"reason":"this game is there already"})", "",
       "the world table refused the game: this game is there already"},
      {400, R"({"accepted":false,"reason":"<script>x</script> bad"})", "",
       "the world table refused the game: <script>x</script> bad"},
      {422, R"({"accepted":false,"reason":"the replay is not a valid game: name \"A\\B\"\tcut"})", "",
       R"(the world table refused the game: the replay is not a valid game: name "A\B"cut)"},
      {200, R"({"accepted":false,"reason":"caf\u00e9 \u0041"})", "", "the world table refused the game: caf A"},
      {200, R"({"rank": 3, "accepted": true})", "", "the world table took the game, rank 3"},
      {200, R"({"reason": "not taken", "accepted": "true"})", "", "the world table refused the game: not taken"},
      {502, R"(["accepted", true])", "", "the world table refused the game (HTTP 502)"},
      {503, "busy", "", "the world table refused the game (HTTP 503)"},
      {0, "", "Connection refused", "the world table did not answer: Connection refused"},
      {0, "", std::string("Timeout\x1b[2J\n"), "the world table did not answer: Timeout[2J"},
  };
  for (const auto& [status, body, failure, notice] : cases) {
    EXPECT_EQ(submission_notice(status, body, failure, window_notices("en")), notice) << body;
  }
}

TEST(BoardNotice, SpeaksTheRunsLanguageAroundTheBoardsOwnWords) {
  // Only the wording around it changes with the language; the board's reason stays as it was sent.
  const WindowNotices spanish = window_notices("es");
  EXPECT_EQ(submission_notice(200, R"({"accepted":true,"rank":2,"live":true})", "", spanish),
            "la tabla mundial aceptó la partida, puesto 2, jugada en directo");
  EXPECT_EQ(submission_notice(422, R"({"accepted":false,"reason":"the replay is not a valid game"})", "", spanish),
            "la tabla mundial rechazó la partida: the replay is not a valid game");
  EXPECT_EQ(submission_notice(503, "busy", "", spanish), "la tabla mundial rechazó la partida (HTTP 503)");
  EXPECT_EQ(submission_notice(0, "", "Connection refused", spanish),
            "la tabla mundial no respondió: Connection refused");
}

// A board on 127.0.0.1 that takes every connection and reads what comes, but never answers.
class SilentBoard {
 public:
  SilentBoard() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one, and getsockname
    // below reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener_, 8), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket is listening and the port is known, since the thread uses the
    // listener at once.
    server_ = std::thread([this] { serve(); });
  }
  ~SilentBoard() {
    // The order matters: the thread is told to stop and joined before anything is closed, so it
    // cannot poll a closed descriptor, and the list of clients is read when nothing else can
    // change it.
    stopping_ = true;
    server_.join();
    for (const int client : clients_) ::close(client);
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    std::vector<pollfd> watched{{listener_, POLLIN, 0}};
    while (!stopping_) {
      // The 50 ms timeout lets the loop notice the stop flag even when nothing arrives.
      if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
      if (watched[0].revents & POLLIN) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          // Kept open until the destructor, so the client sees a connection that was taken and
          // stays silent, not one that was closed.
          clients_.push_back(client);
          watched.push_back({client, POLLIN, 0});
        }
      }
      for (std::size_t i = 1; i < watched.size(); ++i) {
        char bytes[4096];
        // What arrives is thrown away. A connection closed by its peer stays readable, so without
        // clearing its events poll would return at once each time round.
        if (watched[i].revents & POLLIN && ::recv(watched[i].fd, bytes, sizeof bytes, 0) <= 0) watched[i].events = 0;
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<int> clients_;
  std::thread server_;
};

// A board that never answers holds a game's sending for the request limit of ten seconds, not less (a slow
// board gets its time), and not much more: then the player is told it did not answer.
TEST(BoardClient, ABoardThatNeverAnswersIsGivenUpAfterTenSeconds) {
  constexpr auto LIMIT = std::chrono::seconds(10);
  const SilentBoard board;
  BoardClient client(board.url(), window_notices("en"));
  // Taken before the game is handed over, so the measured wait covers the whole of the sending.
  const auto sent = std::chrono::steady_clock::now();
  client.game_finished("# a replay\n");
  std::optional<BoardNotice> notice;
  // Thirty seconds bound the loop, so a client that gives no notice fails the test instead of
  // hanging it.
  const auto give_up = sent + 3 * LIMIT;
  while (!(notice = client.take_notice()) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto waited = std::chrono::steady_clock::now() - sent;
  // Stops the test here when there is no notice, because the next lines read through it.
  ASSERT_TRUE(notice) << "no notice after " << std::chrono::duration<double>(waited).count() << " s";
  EXPECT_NE(notice->logged.find("did not answer"), std::string::npos) << notice->logged;
  // With the tenth of a second allowed, a wait from 9.9 seconds up to just under 20 passes.
  EXPECT_GE(waited, LIMIT - std::chrono::milliseconds(100)) << "given up before the limit";
  EXPECT_LT(waited, 2 * LIMIT) << "held past the limit";
}

}  // namespace
}  // namespace rebote
