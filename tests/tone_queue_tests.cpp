// The clock, the waits and the tone queue with its player's timing.
#include <gtest/gtest.h>

#include "platform/runtime_error.h"
#include "test_machine.h"

namespace rebote {
namespace {

class ToneQueueTest : public ::testing::Test, protected testing::MachineFixture {};

TEST_F(ToneQueueTest, ToneEntriesAndTheirTiming) {
  machine.TONE(900, 0.1);
  machine.TONE(500, 0.06);
  machine.TONE(1000, 1);
  machine.BEEP();
  EXPECT_EQ(machine.player().waiting(), 4);
  machine.play_out_sound();
  ASSERT_EQ(host.taken.size(), 4u);
  const uint16_t divisors[] = {1325, 2386, 1193, 1492};
  const uint32_t ticks[] = {3, 2, 32, 144};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(host.taken[i].entry.divisor, divisors[i]);
    EXPECT_EQ(host.taken[i].entry.sounding_ticks, ticks[i]);
  }
  // The idle player starts with one tick to go, then each entry follows the last.
  EXPECT_EQ(host.taken[0].music_tick, 1u);
  EXPECT_EQ(host.taken[1].music_tick, 4u);
  EXPECT_EQ(host.taken[2].music_tick, 6u);
  EXPECT_EQ(host.taken[3].music_tick, 38u);
  EXPECT_EQ(host.speaker_changes.front().divisor, 36);
  EXPECT_EQ(host.speaker_changes.back().divisor, 0);  // speaker off when the queue runs dry
  EXPECT_EQ(host.speaker_changes.back().at_clocks, (38u + 144u) * 2048u);
}

TEST_F(ToneQueueTest, CountLeavesOutTheEntryBeingPlayed) {
  machine.TONE(440, 1);
  EXPECT_EQ(machine.MUSIC_QUEUE_COUNT(), 1);
  machine.DELAY(0.06);
  EXPECT_EQ(machine.MUSIC_QUEUE_COUNT(), 0);
  EXPECT_TRUE(machine.player().active());
}

TEST_F(ToneQueueTest, AFullQueueMakesToneWaitForOneFreeEntry) {
  for (int i = 0; i < 33; ++i) machine.TONE(440, 1);  // the first is taken at once
  EXPECT_EQ(machine.player().waiting(), 32);
  const uint64_t before = machine.now_clocks();
  machine.TONE(440, 1);
  EXPECT_EQ(machine.player().waiting(), 32);
  EXPECT_GT(machine.now_clocks(), before);
  EXPECT_EQ(machine.now_clocks() % 2048, 0u);
}

TEST_F(ToneQueueTest, DelayCountsClockTicks) {
  machine.DELAY(0);
  EXPECT_EQ(machine.now_clocks(), 0u);
  machine.poll();
  machine.DELAY(0.06);  // one tick: to the next tick of the clock
  EXPECT_EQ(machine.now_clocks(), 65536u);
  machine.DELAY(0.5);  // 9 ticks
  EXPECT_EQ(machine.tick(), 10u);
  machine.DELAY(2);  // 36 ticks
  EXPECT_EQ(machine.tick(), 46u);
}

TEST_F(ToneQueueTest, OutOfRangeArgumentsAreError5) {
  const auto number = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const RuntimeError& error) {
      return static_cast<int>(error.number());
    }
    return 0;
  };
  EXPECT_EQ(number([&] { machine.TONE(36, 1); }), 5);
  EXPECT_EQ(number([&] { machine.TONE(440, 0); }), 5);
  EXPECT_EQ(number([&] { machine.TONE(440, 67108865.0); }), 5);
  EXPECT_EQ(number([&] { machine.DELAY(-0.5); }), 5);
  EXPECT_EQ(number([&] { machine.DELAY(86401); }), 5);
  EXPECT_EQ(number([&] { machine.TONE(37, 0.01); }), 0);  // rounds up to one music tick
}

}  // namespace
}  // namespace rebote
