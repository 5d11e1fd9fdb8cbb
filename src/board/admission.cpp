// What the board admits at once: verification slots, per-address rates, and the live mark's decision.
#include "board/admission.h"

#include <algorithm>

namespace rebote::board {

// A free slot is taken at once, even while others wait in line. `full` and `timed_out` hold no
// slot, so only `granted` may be followed by leave().
VerifySlots::Entry VerifySlots::enter(SteadyTime deadline) {
  std::unique_lock lock(mutex_);
  if (busy_ < running_) {
    ++busy_;
    return Entry::granted;
  }
  if (queued_ >= waiting_) return Entry::full;
  ++queued_;
  // The wait lets go of the mutex, so leave() can run; the condition is tested again on each
  // wake-up.
  const bool freed = freed_.wait_until(lock, deadline, [&] { return busy_ < running_; });
  --queued_;
  if (!freed) return Entry::timed_out;
  ++busy_;
  return Entry::granted;
}

void VerifySlots::leave() {
  const std::lock_guard lock(mutex_);
  --busy_;
  freed_.notify_one();
}

std::optional<int> RateLimiter::admit(const std::string& address, SteadyTime now) {
  if (per_minute_ <= 0) return std::nullopt;
  const std::lock_guard lock(mutex_);
  if (buckets_.size() >= MAX_ADDRESSES && !buckets_.contains(address)) forget_full_buckets(now);
  auto [bucket, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
  if (!fresh) {
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - bucket->second.filled).count();
    bucket->second.tokens = std::min(burst_, bucket->second.tokens + minutes * per_minute_);
    bucket->second.filled = now;
  }
  if (bucket->second.tokens >= 1) {
    bucket->second.tokens -= 1;
    return std::nullopt;
  }
  // With 0.4 tokens left and 6 a minute, 0.6 * 60 / 6 gives 6 seconds.
  const double wait_seconds = (1 - bucket->second.tokens) * 60 / per_minute_;
  return std::max(1, static_cast<int>(wait_seconds + 0.999));
}

void RateLimiter::forget_full_buckets(SteadyTime now) {
  // A bucket that would be full by now equals a new one, so dropping it changes nothing for its
  // address.
  std::erase_if(buckets_, [&](const auto& entry) {
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - entry.second.filled).count();
    return entry.second.tokens + minutes * per_minute_ >= burst_;
  });
  if (buckets_.size() >= MAX_ADDRESSES) buckets_.clear();  // a flood of addresses: start afresh
}

bool played_live(int64_t token_issued_ms, int64_t submitted_ms, double game_seconds) {
  // A game of 100 seconds counts as live from 98 to 100 * 1.03 + 180 = 283 seconds after its
  // token.
  const double elapsed = static_cast<double>(submitted_ms - token_issued_ms) / 1000.0;
  return elapsed >= game_seconds - LIVE_EARLY_SLACK_SECONDS &&
         elapsed <= game_seconds * LIVE_SLOWER_CLOCK_RATIO + LIVE_AFTER_GAME_SECONDS;
}

}  // namespace rebote::board
