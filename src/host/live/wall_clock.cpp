// Virtual time made to follow the wall clock: when a moment of the machine's clock is due in real time.
#include "host/live/wall_clock.h"

#include "platform/tone_entry.h"

namespace rebote {

namespace {

constexpr uint64_t NANOSECONDS_PER_SECOND = 1'000'000'000;

}  // namespace

// Whole seconds are split off so that only a remainder below TIMER_INPUT_HZ is multiplied by a
// thousand million. Multiplying the whole count would overflow 64 bits from about 18 thousand
// million clocks on.
std::chrono::nanoseconds WallClock::duration_of(uint64_t clocks) {
  const uint64_t seconds = clocks / TIMER_INPUT_HZ;
  const uint64_t rest = clocks % TIMER_INPUT_HZ;
  return std::chrono::nanoseconds(seconds * NANOSECONDS_PER_SECOND + rest * NANOSECONDS_PER_SECOND / TIMER_INPUT_HZ);
}

WallClock::Clock::time_point WallClock::due(uint64_t clocks) const {
  // A moment before the anchor counts as due at the anchor; the unsigned subtraction would wrap.
  const uint64_t since_anchor = clocks > anchor_clocks_ ? clocks - anchor_clocks_ : 0;
  return anchor_time_ + std::chrono::duration_cast<Clock::duration>(duration_of(since_anchor));
}

void WallClock::anchor(uint64_t clocks, Clock::time_point now) {
  anchored_ = true;
  anchor_clocks_ = clocks;
  anchor_time_ = now;
}

WallClock::Clock::duration WallClock::sleep_needed(uint64_t clocks, Clock::time_point now, Clock::duration slack) {
  if (!anchored_) {
    anchor(clocks, now);
    return Clock::duration::zero();
  }
  const Clock::time_point due_at = due(clocks);
  // When `now` is before the due time the difference is negative, so being ahead never re-anchors.
  if (now - due_at > most_lag_) {
    given_up_ += now - due_at;
    anchor(clocks, now);
    return Clock::duration::zero();
  }
  const Clock::duration ahead = due_at - now;
  // With a slack of 5 ms, 8 ms ahead sleeps 13 ms and wakes 5 ms past due; exactly 5 ms ahead does
  // not sleep.
  return ahead > slack ? ahead + slack : Clock::duration::zero();
}

}  // namespace rebote
