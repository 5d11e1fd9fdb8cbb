// The board's admission decisions: verification slots under many threads, per-address rates over time, and
// the live mark's window at its edges. Built also under ThreadSanitizer (ctest board_admission_threads).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "board/admission.h"

namespace rebote::board {
namespace {

using std::chrono::steady_clock;

TEST(Admission, VerifySlotsQueueABoundedNumberAndTurnAwayTheRest) {
  VerifySlots slots(1, 1);
  ASSERT_EQ(slots.enter(steady_clock::now()), VerifySlots::Entry::granted);
  std::atomic<int> waited{-1};
  std::thread queued([&] {
    VerifySlots::Entry entry;  // (full while a probe below holds the place in line)
    while ((entry = slots.enter(steady_clock::now() + std::chrono::seconds(30))) == VerifySlots::Entry::full) {
    }
    waited = static_cast<int>(entry);
  });
  // Until the second caller is in line, a probe takes the one place in line and gives up at once.
  VerifySlots::Entry probe;
  while ((probe = slots.enter(steady_clock::now())) != VerifySlots::Entry::full)
    ASSERT_EQ(probe, VerifySlots::Entry::timed_out);
  slots.leave();
  queued.join();
  EXPECT_EQ(waited, static_cast<int>(VerifySlots::Entry::granted));
  EXPECT_EQ(slots.enter(steady_clock::now() + std::chrono::milliseconds(20)), VerifySlots::Entry::timed_out);
  slots.leave();
}

// Many verifications entering and leaving at once, as a busy board has them: no slot is lost or made up, so
// that afterwards exactly the slots there are can be taken at once, and nobody waited out a long deadline.
TEST(Admission, VerifySlotsKeepTheirCountUnderManyThreads) {
  constexpr std::size_t RUNNING = 2;
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 20000;
  VerifySlots slots(RUNNING, THREADS);
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < ROUNDS; ++round) {
        if (slots.enter(steady_clock::now() + std::chrono::seconds(5)) != VerifySlots::Entry::granted) {
          ++refused;
          return;  // a slot is lost: the others would wait out their deadlines too
        }
        const VerifySlot slot(slots);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(refused, 0) << "entries waited out their deadline: slots were lost";
  for (std::size_t i = 0; i < RUNNING; ++i)
    EXPECT_EQ(slots.enter(steady_clock::now()), VerifySlots::Entry::granted) << "slot " << i + 1 << " was lost";
  EXPECT_EQ(slots.enter(steady_clock::now()), VerifySlots::Entry::timed_out) << "a slot was made up";
  for (std::size_t i = 0; i < RUNNING; ++i) slots.leave();
}

TEST(Admission, RateLimitsEachAddressApart) {
  RateLimiter limiter(60, 2);  // one a second, two at once
  const auto start = steady_clock::now();
  EXPECT_EQ(limiter.admit("a", start), std::nullopt);
  EXPECT_EQ(limiter.admit("a", start), std::nullopt);
  EXPECT_EQ(limiter.admit("a", start), 1);
  EXPECT_EQ(limiter.admit("b", start), std::nullopt);
  EXPECT_EQ(limiter.admit("a", start + std::chrono::milliseconds(1100)), std::nullopt);
  RateLimiter unlimited(0, 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(unlimited.admit("a", start), std::nullopt);
}

// However long an address has waited, it may send its burst at once and no more.
TEST(Admission, ALongWaitRefillsNoMoreThanTheBurst) {
  constexpr int BURST = 3;
  for (const auto waited : {std::chrono::seconds(3), std::chrono::seconds(60), std::chrono::seconds(3600),
                            std::chrono::seconds(30 * 24 * 3600)}) {
    SCOPED_TRACE(std::to_string(waited.count()) + " s of waiting");
    RateLimiter limiter(60, BURST);  // one a second
    const auto start = steady_clock::now();
    for (int i = 0; i < BURST; ++i) ASSERT_EQ(limiter.admit("a", start), std::nullopt);
    ASSERT_NE(limiter.admit("a", start), std::nullopt);
    const auto later = start + waited;
    for (int i = 0; i < BURST; ++i) EXPECT_EQ(limiter.admit("a", later), std::nullopt) << "request " << i + 1;
    EXPECT_EQ(limiter.admit("a", later), 1) << "more than the burst after the wait";
  }
}

TEST(Admission, LiveOnlyWhenTheWallClockCoversTheGame) {
  struct Case {
    double wall_seconds, game_seconds;
    bool live;
  };
  const Case cases[] = {
      {60, 60, true},
      {61, 60, true},
      {58.5, 60, true},      // clock rounding
      {1, 60, false},        // made faster than it plays: offline
      {60 + 120, 60, true},  // a name typed, then sent
      {3600, 600, false},    // played slowed down
      {600 * 1.03 + 179, 600, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(played_live(1'000'000, 1'000'000 + static_cast<int64_t>(c.wall_seconds * 1000), c.game_seconds), c.live)
        << c.wall_seconds << " s for a game of " << c.game_seconds << " s";
}

// The live window's edges to the millisecond: two seconds early at most, and the game 3% slower plus three
// minutes late at most.
TEST(Admission, TheLiveWindowEndsWhereItSays) {
  constexpr int64_t ISSUED_MS = 1'766'700'000'000;
  for (const double game : {1.5, 56.63, 600.0, 7200.0}) {
    SCOPED_TRACE(std::to_string(game) + " s of game");
    const auto earliest = static_cast<int64_t>(std::ceil((game - 2.0) * 1000));
    const auto latest = static_cast<int64_t>(std::floor((game * 1.03 + 180.0) * 1000));
    EXPECT_TRUE(played_live(ISSUED_MS, ISSUED_MS + std::max<int64_t>(earliest, 0), game));
    if (earliest > 0) {
      EXPECT_FALSE(played_live(ISSUED_MS, ISSUED_MS + earliest - 1, game));
    }
    EXPECT_TRUE(played_live(ISSUED_MS, ISSUED_MS + latest, game));
    EXPECT_FALSE(played_live(ISSUED_MS, ISSUED_MS + latest + 1, game));
  }
}

}  // namespace
}  // namespace rebote::board
