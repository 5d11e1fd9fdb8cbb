// Virtual time made to follow the wall clock: when a moment of the machine's clock is due in real time.
#pragma once

#include <chrono>
#include <cstdint>

namespace rebote {

// Behind the wall clock by more than this (a stall, a dragged window), the
// machine's clock starts again from now instead of racing to catch up.
inline constexpr std::chrono::milliseconds MAX_LAG{100};

class WallClock {
 public:
  using Clock = std::chrono::steady_clock;

  // `most_lag`: how far behind the wall clock the machine may fall before its clock starts again from now.
  explicit WallClock(Clock::duration most_lag = MAX_LAG) : most_lag_(most_lag) {}

  // How long to sleep at wall time `now` when virtual time `clocks` is more
  // than `slack` ahead of it: until `clocks` is `slack` past due, so that
  // virtual time swings within `slack` either side of the wall clock and the
  // sleeps are few. Zero when it is not that far ahead. The first call ties
  // virtual time to the wall clock; so does one that finds the machine more
  // than `most_lag` behind.
  Clock::duration sleep_needed(uint64_t clocks, Clock::time_point now, Clock::duration slack);

  // The wall time at which virtual time `clocks` is due.
  Clock::time_point due(uint64_t clocks) const;

  // The wall time of `clocks` timer clocks.
  static std::chrono::nanoseconds duration_of(uint64_t clocks);

  // The wall time given up so far by starting again from now when far behind.
  Clock::duration time_given_up() const { return given_up_; }

 private:
  void anchor(uint64_t clocks, Clock::time_point now);

  Clock::duration most_lag_;
  Clock::duration given_up_{};
  bool anchored_ = false;
  uint64_t anchor_clocks_ = 0;
  Clock::time_point anchor_time_{};
};

}  // namespace rebote
