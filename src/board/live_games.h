// Games being played now: their replays as their keys come in batches, within a replay's bounds, and the
// watchers that follow them. In memory only; every time is given by the caller (milliseconds since the epoch).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rebote::board {

struct LiveLimits {
  std::size_t max_bytes = 64 * 1024;        // a replay's largest size
  uint64_t max_ticks = 18 * 60 * 130;       // the longest a replay may run in virtual time: the menus and the game
  int64_t idle_ms = 60'000;                 // a game is dropped this long after its last key
  int64_t ended_kept_ms = 60'000;           // a finished game stays this long for watchers late to its end
  int64_t clock_slack_ms = 10'000;          // how far the sender's clock may run ahead of the board's
  std::size_t per_address = 3;              // games in play from one address
  std::size_t games = 200;                  // games in play in all
  std::size_t watchers_per_game = 50;
  std::size_t watchers = 1000;              // in all
  int64_t progress_every_ms = 5000;         // the board replays a game's keys for its listing this often at most
};

// What the board's own replay of a game's keys shows so far.
struct LiveProgress {
  std::string name;  // as typed so far (empty before the name entry)
  int score = 0;
  bool game_over = false;  // the game and its name entry are done
};
using ProgressOf = std::function<LiveProgress(std::string_view replay, uint64_t tick)>;

// Why a game stopped being in play.
enum class LiveEnd { none, finished, idle, too_large, too_long };
const char* live_end_text(LiveEnd end);

// A batch of a game's keys from its sender: the next bytes of its replay from byte `offset` (whole lines),
// and the clock tick its game has reached.
struct LiveBatch {
  std::string address;
  std::string token;
  std::size_t offset = 0;
  std::string text;
  uint64_t tick = 0;
  bool last = false;  // the game is over: no more batches come
};

struct LiveFeedAnswer {
  int status = 200;  // 200, 400 (unreadable), 404 (no such game: dropped, or never started), 409 (offset),
                     // 413/422 (beyond a bound: the game is dropped), 429 (too many from the address), 503 (full)
  std::string reason;
  std::string id;
  std::size_t length = 0;  // the bytes the board holds; the next batch starts there
};

// A game as its watchers see it, from some byte on.
struct LiveSnapshot {
  std::string text;  // the replay's bytes from the offset asked for
  std::size_t length = 0;
  uint64_t tick = 0;
  LiveEnd end = LiveEnd::none;
};

struct LiveListing {
  std::string id;
  std::string name;
  int score = 0;
  double seconds = 0;  // the virtual time its sender has reached
  int64_t started_ms = 0;
  std::size_t watchers = 0;
};

class LiveGames {
 public:
  LiveGames(const LiveLimits& limits, ProgressOf progress) : limits_(limits), progress_(std::move(progress)) {}

  // A batch from a sender. The first (offset 0) starts the game, its token known to the caller to be a start
  // token the board gave out; later ones must come with the same token and follow on from what is held
  // (a batch sent again, already held, is answered as taken).
  LiveFeedAnswer feed(const LiveBatch& batch, int64_t now_ms);
  // The game of a start token ends: its finished replay has been sent. True when the replay holds all the
  // game's keys that came live (the stream and the replay agree); nullopt when no game had that token.
  std::optional<bool> finish(const std::string& token, std::string_view replay, int64_t now_ms);

  // The games in play, the longest running first.
  std::vector<LiveListing> list(int64_t now_ms);
  // What a game holds from byte `offset` on; nullopt for no such game (or one forgotten since).
  std::optional<LiveSnapshot> read(const std::string& id, std::size_t offset);
  // Waits until the game holds more than `offset` bytes, its tick passes `tick`, it ends, or `until`.
  void wait(const std::string& id, std::size_t offset, uint64_t tick, std::chrono::steady_clock::time_point until);

  // A watcher's place: held while it follows a game; nullptr when the game has all the watchers it may, or
  // the board has, or there is no such game.
  class Watcher;
  std::shared_ptr<Watcher> watch(const std::string& id);

  // Drops the games no key has come for in a while and forgets those ended a while ago.
  void sweep(int64_t now_ms);
  // A count that moves on with every change to any game; waits until it passes `seen`, or `until`.
  uint64_t changes();
  void wait_for_change(uint64_t seen, std::chrono::steady_clock::time_point until);
  // Moves the count on, waking those that wait for a change.
  void nudge();

  // Wakes every waiting watcher, for a board that stops.
  void stop();
  bool stopping();

 private:
  struct Game {
    std::string id;
    std::string token;
    std::string address;
    std::string text;
    uint64_t tick = 0;
    uint64_t first_tick = 0;  // the sender's clock at its first batch: its clock runs no faster than the board's
    int64_t started_ms = 0;
    int64_t last_key_ms = 0;
    LiveEnd end = LiveEnd::none;
    int64_t ended_ms = 0;
    std::size_t watchers = 0;
    std::size_t progress_length = std::string::npos;  // the length the cached progress was taken at
    int64_t progress_ms = 0;                           // and when
    LiveProgress progress;
  };

  LiveFeedAnswer start(const LiveBatch& batch, int64_t now_ms);
  LiveFeedAnswer add(Game& game, const LiveBatch& batch, int64_t now_ms);
  void end(Game& game, LiveEnd why, int64_t now_ms);
  Game* in_play_by_token(const std::string& token);
  std::string new_id();

  const LiveLimits limits_;
  ProgressOf progress_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<Game>> games_;  // by id
  std::size_t watchers_ = 0;
  bool stopping_ = false;
  uint64_t serial_ = 0;
  uint64_t changes_ = 0;
};

class LiveGames::Watcher {
 public:
  Watcher(LiveGames& games, std::shared_ptr<Game> game) : games_(games), game_(std::move(game)) {}
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  LiveGames& games_;
  std::shared_ptr<Game> game_;
};

// True when `text` is whole script lines of printable ASCII: what a replay holds, and nothing a watcher's
// page could take for anything but text.
bool plain_script_lines(std::string_view text);

}  // namespace rebote::board
