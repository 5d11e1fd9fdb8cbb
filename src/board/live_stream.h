// One watcher's stream of a game in play, as server-sent events: the replay's lines from where the watcher
// stands, the sender's clock tick as it moves, and the end. Apart from HTTP: it gives the bytes to send, and
// a fan-out thread hands them to every watcher's connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/live_games.h"

namespace rebote::board {

// The events, each ending in a blank line:
//   event: keys / id: LENGTH / data: LINE ...  the replay's next lines (LENGTH: its bytes held so far)
//   event: tick / id: LENGTH / data: TICK      the clock tick the sender's game has reached
//   event: end / data: WHY                    the game is over (or was dropped); the stream ends
// A reconnecting watcher's Last-Event-ID is the length it has; it is given what follows.
class LiveStream {
 public:
  using Clock = std::function<int64_t()>;  // the board's wall clock, milliseconds since the epoch
  using SteadyTime = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds KEEP_ALIVE{15000};  // a comment line when nothing else is sent
  static constexpr std::chrono::milliseconds SWEEP_EVERY{1000};  // how soon a dropped game's end is seen

  LiveStream(LiveGames& games, std::shared_ptr<LiveGames::Watcher> watcher, std::string id, std::size_t from,
             Clock clock)
      : games_(games), watcher_(std::move(watcher)), id_(std::move(id)), sent_(from), clock_(std::move(clock)) {}

  // The bytes due at `now` (none when nothing is); nullopt once the stream has ended (its end event given).
  std::optional<std::string> due(SteadyTime now);
  // The next bytes, waiting for them until the keep-alive is due; nullopt once the stream has ended.
  std::optional<std::string> next();

 private:
  LiveGames& games_;
  std::shared_ptr<LiveGames::Watcher> watcher_;
  std::string id_;
  std::size_t sent_;
  std::optional<uint64_t> tick_sent_;
  bool ended_ = false;
  std::optional<SteadyTime> last_output_;
  Clock clock_;
};

// Where a stream's bytes go: `push` queues them for the client (false once the client has gone or was cut
// off for reading too slowly), `close` ends the response.
struct StreamSink {
  std::function<bool(std::string_view)> push;
  std::function<void()> close;
};

// One thread that feeds every watcher's connection as the games change, and keeps quiet ones alive.
class LiveFanout {
 public:
  LiveFanout(LiveGames& games, LiveStream::Clock clock);
  ~LiveFanout();  // stops the games' watching and ends every stream
  LiveFanout(const LiveFanout&) = delete;
  LiveFanout& operator=(const LiveFanout&) = delete;

  void add(std::unique_ptr<LiveStream> stream, StreamSink sink);
  std::size_t streams();

 private:
  struct Feed {
    std::unique_ptr<LiveStream> stream;
    StreamSink sink;
  };
  void run();
  bool feed_all();  // false once stopping

  LiveGames& games_;
  LiveStream::Clock clock_;
  std::mutex mutex_;
  std::vector<Feed> feeds_;
  bool stopping_ = false;
  std::thread thread_;
};

// The text of a server-sent event of one type: `data` split into its lines, an id when given.
std::string sse_event(std::string_view event, std::string_view data, std::optional<std::size_t> id);

// A Last-Event-ID or `from` value: the bytes a watcher has; 0 for anything but a whole number.
std::size_t stream_offset(std::string_view text);

}  // namespace rebote::board
