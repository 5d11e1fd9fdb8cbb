// The world table's requests, apart from HTTP: start tokens, submissions (verified before they are kept),
// the best games of a category and a listed game's replay. Every answer is a status and a JSON body.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "adapters/safe_save.h"
#include "board/admission.h"
#include "board/daily.h"
#include "board/live_games.h"
#include "board/live_stream.h"
#include "board/store.h"
#include "board/top_cache.h"
#include "replay/replay_verifier.h"

namespace rebote::board {

// A replay is a file of the player's: the board takes one as large as the program keeps.
inline constexpr std::size_t MAX_REPLAY_BYTES = MAX_USER_FILE_BYTES;
inline constexpr int DEFAULT_TOP_COUNT = 50;
inline constexpr int MAX_TOP_COUNT = 500;
// A token outlives the longest game the verifier takes, and the time after it to send it.
inline constexpr int64_t TOKEN_LIFETIME_MS = 3 * 3600 * 1000;
inline constexpr int DEFAULT_DAYS_COUNT = 30;
inline constexpr int MAX_DAYS_COUNT = 366;

struct BoardSettings {
  std::size_t verify_running = 1;   // verifications at once
  std::size_t verify_waiting = 16;  // more waiting in line for one
  double submits_per_minute = 30;   // per address; 0: no limit
  double submit_burst = 10;
  double tokens_per_minute = 60;
  double token_burst = 20;
  // How often the best games are read again from the database (for games other boards accepted, entries taken
  // down); zero: only as this board accepts games.
  std::chrono::milliseconds top_refresh{1000};
  // Whether the game's data files can still be read: a replay refused without them is the board's fault.
  std::function<bool()> game_data_ready = [] { return true; };
  // The game's data, loaded once at the start; none: each verification reads the data files itself.
  std::shared_ptr<const GameData> game_data;
  double live_batches_per_minute = 600;  // per address: a few games' batches once a second; 0: no limit
  double live_batch_burst = 60;
  LiveLimits live;
};

struct Reply {
  int status = 200;
  std::string body;                // JSON
  std::optional<int> retry_after;  // seconds, for 429 and 503
};

class Board {
 public:
  using Clock = std::function<int64_t()>;  // wall-clock milliseconds since the epoch
  // Reads the best games at once (throws StoreError when the database fails).
  Board(Store& store, const BoardSettings& settings, Clock wall_clock_ms);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  Reply issue_token(const std::string& address);
  // `deadline` bounds the wait for a verification slot.
  Reply submit(const std::string& address, std::string_view replay, const std::string& token, SteadyTime deadline);
  // From memory: never waits for the database (but for the category "daily", with its `date`, today's when
  // empty: the day's table, read from the database).
  Reply top(std::string_view category, std::string_view count, std::string_view date = {});
  // Today's game: its date and the random state it starts from.
  Reply daily();
  // The days drawn so far, the latest first, each with its winner.
  Reply days(std::string_view count);
  // The replay's text (status 200), or a JSON error.
  Reply replay(std::string_view id);
  Reply info() const;

  // A batch of a game in play (POST /api/live): `offset` and `tick` as sent, `last` when the game is over.
  Reply live_feed(const std::string& address, const std::string& token, std::string_view offset,
                  std::string_view tick, bool last, std::string_view text);
  // The games in play (GET /api/live).
  Reply live_list();
  // A watcher of a game (GET /api/live/ID) from byte `from` of its replay (its Last-Event-ID): nullopt when its
  // stream goes to `sink` from now on (answered 200 as text/event-stream), or the answer that refuses it. From
  // memory: never waits.
  std::optional<Reply> live_watch(std::string_view id, std::string_view from, StreamSink sink);
  // Requests verified or waiting for a verifier at once; beyond, 503.
  std::size_t verify_capacity() const { return slots_.capacity(); }
  // Reads the best games from the database again; false (the old list kept) when it failed.
  bool refresh_top();

  // A refusal before the replay could be read whole (too large, too slow, empty).
  static Reply refused(int status, const std::string& reason);

 private:
  Reply store_verified(const VerifyResult& result, std::string_view replay, const std::string& token);
  void keep_refreshing(std::chrono::milliseconds interval);
  Reply top_of_day(std::string_view date, int limit);
  // The day whose game a verified replay is, from the random state its head names.
  std::optional<DayPlace> day_place(std::string_view replay, int64_t now_ms, std::optional<int64_t> issued);

  Store& store_;
  VerifySlots slots_;
  std::function<bool()> game_data_ready_;
  std::shared_ptr<const GameData> game_data_;
  RateLimiter submit_rate_;
  RateLimiter token_rate_;
  Clock wall_clock_ms_;
  TopCache top_cache_{MAX_TOP_COUNT};
  struct RenderedTop {
    uint64_t version = UINT64_MAX;
    std::string body;
  };
  std::array<std::array<RenderedTop, 2>, 2> rendered_;  // by category: the page's count, the largest
  std::mutex rendered_mutex_;
  std::mutex refresh_mutex_;
  std::condition_variable refresh_stop_;
  bool stopping_ = false;
  std::thread refresher_;
  DailyGames daily_;
  RateLimiter live_rate_;
  LiveGames live_;
  LiveFanout fanout_;  // after live_, which it stops as it ends
};

// A whole decimal entry number, or nullopt.
std::optional<int64_t> parse_entry_id(std::string_view text);

}  // namespace rebote::board
