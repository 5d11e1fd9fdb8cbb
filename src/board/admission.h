// What the board admits at once: replays verified side by side (bounded to the cores, with a bounded queue),
// requests from one address a minute, and whether a game was played live.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rebote::board {

using SteadyTime = std::chrono::steady_clock::time_point;

// Room for `running` verifications at once and `waiting` more in line; beyond that a caller is turned away.
class VerifySlots {
 public:
  VerifySlots(std::size_t running, std::size_t waiting) : running_(running), waiting_(waiting) {}
  enum class Entry { granted, full, timed_out };
  // Takes a slot, waiting in line until `deadline` at most; every granted entry must be left.
  Entry enter(SteadyTime deadline);
  void leave();
  std::size_t running_limit() const { return running_; }
  std::size_t capacity() const { return running_ + waiting_; }

 private:
  const std::size_t running_;
  const std::size_t waiting_;
  std::size_t busy_ = 0;
  std::size_t queued_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// Holds a granted slot for one scope.
class VerifySlot {
 public:
  explicit VerifySlot(VerifySlots& slots) : slots_(slots) {}
  ~VerifySlot() { slots_.leave(); }
  VerifySlot(const VerifySlot&) = delete;
  VerifySlot& operator=(const VerifySlot&) = delete;

 private:
  VerifySlots& slots_;
};

// A token bucket per address, in memory only: `per_minute` requests a minute, `burst` at once. Zero a minute
// lets everything through.
class RateLimiter {
 public:
  RateLimiter(double per_minute, double burst) : per_minute_(per_minute), burst_(burst) {}
  // nullopt when the request may go on, otherwise the whole seconds to wait.
  std::optional<int> admit(const std::string& address, SteadyTime now);

 private:
  struct Bucket {
    double tokens;
    SteadyTime filled;
  };
  static constexpr std::size_t MAX_ADDRESSES = 100000;  // beyond, full buckets are forgotten first
  void forget_full_buckets(SteadyTime now);

  const double per_minute_;
  const double burst_;
  std::map<std::string, Bucket> buckets_;
  std::mutex mutex_;
};

// A game counts as played live when the wall-clock time from its start token to its submission covers the
// game's virtual duration: not shorter (beyond clock rounding), and not longer than the game slowed by a few
// per cent plus the time to type a name and choose to send it.
inline constexpr double LIVE_EARLY_SLACK_SECONDS = 2.0;
inline constexpr double LIVE_SLOWER_CLOCK_RATIO = 1.03;
inline constexpr double LIVE_AFTER_GAME_SECONDS = 180.0;
bool played_live(int64_t token_issued_ms, int64_t submitted_ms, double game_seconds);

}  // namespace rebote::board
