// The board's requests on a real SQLite store and a clock the test sets: start tokens over their lifetime, the
// live mark of real games at the edges of its window, and the cap on how many games one request lists.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "replay/replay_file.h"
#include "replay/replay_verifier.h"

namespace rebote::board {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int64_t START_MS = 1'766'700'000'000;  // the test clock's first reading
constexpr int64_t HOUR_MS = 3600 * 1000;

// A board on a fresh SQLite file in a temporary folder, its wall clock the test's.
class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("rebote_board_requests_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    store_ = open_store((folder_ / "board.sqlite").string());
    BoardSettings settings;
    settings.submits_per_minute = 0;
    settings.tokens_per_minute = 0;
    settings.top_refresh = std::chrono::milliseconds(0);
    board_ = std::make_unique<Board>(*store_, settings, [this] { return now_ms_.load(); });
  }
  void TearDown() override {
    board_.reset();
    store_.reset();
    fs::remove_all(folder_);
  }

  std::string token() {
    const Reply reply = board_->issue_token("127.0.2.1");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::parse(reply.body).value("token", "");
  }
  json submit(const std::string& replay, const std::string& with_token) {
    const Reply reply = board_->submit("127.0.2.1", replay, with_token,
                                       std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::parse(reply.body);
  }

  fs::path folder_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Board> board_;
  std::atomic<int64_t> now_ms_{START_MS};
};

// A short real game, another one for each `skip_tick`: a phase skipped with Ctrl+keypad minus at that tick,
// then the ball left where it is until the last of its lives is lost, and a name typed.
std::string short_game(int skip_tick) {
  const std::string t = std::to_string(skip_tick);
  const std::string after = std::to_string(skip_tick + 1);
  return replay_header_text({75, 77, 57, 59}, RecordTable{}) + "130 tap 1\n" + t + " down ctrl\n" + t +
         " down kpminus\n" + after + " up kpminus\n" + after + " up ctrl\n1600 type UNO\n1620 tap enter\n1640 tap x\n";
}

// A token is kept, whatever others are given out meanwhile, for its lifetime of three hours, which outlasts the
// latest a game of the longest the verifier takes (two hours) can be sent and still be live; then it is
// forgotten.
TEST_F(BoardTest, ATokenIsKeptForItsLifetimeAndForgottenAfter) {
  constexpr int64_t LIFETIME_MS = 3 * HOUR_MS;
  constexpr int64_t LONGEST_GAME_SENT_MS = static_cast<int64_t>((2 * 3600 * 1.03 + 180) * 1000);
  ASSERT_GT(LIFETIME_MS, LONGEST_GAME_SENT_MS);
  struct Case {
    int64_t age_ms;  // when the next token is given out
    bool kept;
  };
  for (const Case& c : {Case{1, true}, Case{LONGEST_GAME_SENT_MS, true}, Case{LIFETIME_MS, true},
                        Case{LIFETIME_MS + 1, false}, Case{30 * 24 * HOUR_MS, false}}) {
    SCOPED_TRACE("another token given out " + std::to_string(c.age_ms) + " ms later");
    const int64_t issued = now_ms_;
    const std::string first = token();
    now_ms_ = issued + c.age_ms;
    const std::string other = token();
    EXPECT_EQ(store_->take_token(first), c.kept ? std::optional<int64_t>(issued) : std::nullopt);
    EXPECT_EQ(store_->take_token(other), now_ms_.load());
    now_ms_ += HOUR_MS;
  }
}

// A real game sent with the token of its start is live when the wall clock from the token to its submission
// covers the game: not more than two seconds short of it, not longer than the game 3% slower plus three
// minutes; to the millisecond at each edge. Other players take tokens in between, as they do.
TEST_F(BoardTest, AGameIsLiveOnlyWithinTheWindowOfItsToken) {
  struct Case {
    const char* what;
    bool late_edge;  // else the early one
    int64_t past_edge_ms;
    bool live;
  };
  const Case cases[] = {
      {"sent as early as it can be", false, 0, true},
      {"sent a millisecond too early", false, -1, false},
      {"sent at once", false, -1'000'000, false},
      {"sent as late as it can be", true, 0, true},
      {"sent a millisecond too late", true, 1, false},
      {"sent half an hour late", true, HOUR_MS / 2, false},
  };
  int skip_tick = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string replay = short_game(skip_tick++);
    const VerifyResult truth = verify_replay(replay);
    ASSERT_TRUE(truth.valid()) << truth.reason;
    const double game = truth.game_seconds;
    const int64_t edge = c.late_edge ? static_cast<int64_t>(std::floor((game * 1.03 + 180) * 1000))
                                     : static_cast<int64_t>(std::ceil((game - 2) * 1000));
    const int64_t issued = now_ms_;
    const std::string mine = token();
    now_ms_ = issued + 1000;
    token();  // another player's game starts
    now_ms_ = issued + std::max<int64_t>(edge + c.past_edge_ms, 0);
    const json answer = submit(replay, mine);
    EXPECT_TRUE(answer["accepted"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["live"], c.live) << "after " << now_ms_ - issued << " ms for a game of " << game << " s";
    now_ms_ += HOUR_MS;
  }
  // No token, or one made up, is never live.
  const std::string replay = short_game(skip_tick++);
  const double game = verify_replay(replay).game_seconds;
  now_ms_ += static_cast<int64_t>(game * 1000);
  EXPECT_EQ(submit(replay, "")["live"], false);
  EXPECT_EQ(submit(short_game(skip_tick++), std::string(32, 'a'))["live"], false);
}

// One request lists at most 500 games, however many it asks for.
TEST_F(BoardTest, TheBestGamesAreListedUpToTheirCap) {
  constexpr int CAP = 500;
  for (int i = 0; i <= CAP; ++i) {
    GameRow game;
    game.fingerprint = "game " + std::to_string(i);
    game.name = "G" + std::to_string(i);
    game.score = i;
    game.game_ticks = 1000;
    game.game_version = std::string(this_game_version());
    game.submitted_at = START_MS / 1000;
    ASSERT_EQ(store_->add(game, "r").outcome, AddOutcome::added);
  }
  ASSERT_TRUE(board_->refresh_top());  // as for the games another board on the same database accepted
  struct Case {
    std::string count;
    int status;
    std::size_t listed;
  };
  const Case cases[] = {
      {"", 200, 50},         {"1", 200, 1},  {"499", 200, 499}, {"500", 200, 500}, {"501", 200, 500},
      {"1000000", 200, 500}, {"0", 400, 0},  {"-1", 400, 0},    {"5x", 400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count=" + c.count);
    const Reply reply = board_->top("unassisted", c.count);
    ASSERT_EQ(reply.status, c.status) << reply.body;
    if (c.status != 200) continue;
    const json games = json::parse(reply.body)["games"];
    ASSERT_EQ(games.size(), c.listed);
    EXPECT_EQ(games[0]["score"], CAP) << "the best first";
  }
}

}  // namespace
}  // namespace rebote::board
