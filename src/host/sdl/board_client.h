// The window's side of a world table: a start token asked for when a game starts, the finished game's replay
// sent, and what the board said, each off the main flow, bounded in time and given up at a stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/session.h"

namespace rebote {

// What a board answered a submission, as a notice for the player in the words given.
std::string submission_notice(long http_status, const std::string& body, const std::string& failure,
                              const WindowNotices& words);

// A board's answer told twice: in English for the log on stderr, and in the run's language for the title.
struct BoardNotice {
  std::string logged;
  std::string shown;
};

class BoardClient {
 public:
  // The longest a request may take, connecting included, and the longest connecting may take.
  static constexpr std::chrono::milliseconds REQUEST_LIMIT{10000};
  static constexpr std::chrono::milliseconds CONNECT_LIMIT{4000};

  // What came back of one request.
  struct Answer {
    long status = 0;
    std::string body;
    std::string failure;  // why no answer came
  };

  // `words`: the run's language, for the notices shown.
  BoardClient(std::string base_url, WindowNotices words);
  BoardClient(const BoardClient&) = delete;
  BoardClient& operator=(const BoardClient&) = delete;
  // Gives up what is still under way and waits for its threads, which end within a moment.
  ~BoardClient();

  // A game has started: a start token is asked for (POST /api/token).
  void game_started();
  // A game has ended: its replay goes to the board (POST /api/submit) with the token of its start, if any.
  void game_finished(std::string replay);
  // What the board said of the last game, once, when it has answered.
  std::optional<BoardNotice> take_notice();
  // The game in play so far: its replay and the tick it has reached. What the board does not hold yet goes to
  // it (POST /api/live) once the game's start token has come, one batch at a time, off the main flow; a game
  // the board stops following is not sent again.
  void game_progress(std::string replay, uint64_t tick);

  // The random state of the board's game of the day (GET /api/daily), waited for at most REQUEST_LIMIT or until
  // a stop signal; nullopt with `failure` saying why. `date` is the day's.
  static std::optional<uint32_t> daily_state(const std::string& base_url, std::string& date, std::string& failure);

 private:
  Answer post(const std::string& path, const std::string& body, const std::string& token,
              const std::vector<std::string>& headers = {}) const;
  void run(std::function<void()> work);
  void send_live();

  // The game in play as it goes live, guarded by mutex_.
  struct Live {
    std::string replay;   // the latest told
    uint64_t tick = 0;
    std::size_t sent = 0;  // the bytes the board holds
    bool pending = false;  // told something not sent yet
    bool off = false;      // the board follows the game no more
  };

  std::string base_url_;
  const WindowNotices words_;
  const WindowNotices english_ = window_notices("en");
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string token_;                  // guarded by mutex_
  std::optional<BoardNotice> notice_;  // guarded by mutex_
  uint64_t game_ = 0;                  // guarded by mutex_: the games started so far
  Live live_;                          // guarded by mutex_
  std::condition_variable live_wanted_;
  std::thread live_thread_;            // started with the first game told live
  std::vector<std::thread> threads_;
};

}  // namespace rebote
