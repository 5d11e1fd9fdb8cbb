// The board's games in play: batches that follow on, the bounds of a replay, idle games dropped, watchers
// bounded, and the board's own progress of each game.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "board/live_games.h"
#include "board/live_stream.h"

namespace rebote::board {
namespace {

using namespace std::chrono_literals;

constexpr int64_t T0 = 1'800'000'000'000;  // the board's clock at the first batch
const std::string HEAD = "# replay-format 1\n# game-version 0.1.0\n";

// The values go into LiveBatch by position, and the address and token are both strings, so
// swapping them would still compile. The closing false is the flag that marks a sender's last
// batch.
LiveBatch batch(const std::string& token, std::size_t offset, const std::string& text, uint64_t tick,
                const std::string& address = "127.0.0.21") {
  return {address, token, offset, text, tick, false};
}

TEST(LiveGames, BatchesFollowOnAndABatchSentAgainIsTakenOnce) {
  LiveGames games({}, nullptr);
  const auto first = games.feed(batch("t1", 0, HEAD, 10), T0);
  ASSERT_EQ(first.status, 200) << first.reason;
  EXPECT_EQ(first.length, HEAD.size());
  const std::string keys = "182 down 1\n183 up 1\n";
  // HEAD is 39 bytes and these keys are 20, so this batch starts at 39 and the answer's length is
  // 59, the offset at which the next batch has to start.
  EXPECT_EQ(games.feed(batch("t1", HEAD.size(), keys, 190), T0 + 1000).length, HEAD.size() + keys.size());
  EXPECT_EQ(games.feed(batch("t1", HEAD.size(), keys, 190), T0 + 1100).status, 200);  // its answer was lost

  // With 59 bytes held, the gap case starts at 64, while the second case overlaps held bytes from
  // 39 on and differs in a single digit. The batch for t2 starts at 40 with nothing before it, so
  // it cannot open a game.
  struct Case {
    const char* what;
    LiveBatch sent;
    int status;
  } const refused[] = {
      {"a gap", batch("t1", HEAD.size() + keys.size() + 5, "300 down left\n", 200), 409},
      {"other bytes where some are held", batch("t1", HEAD.size(), "182 down 2\n", 200), 409},
      {"no token", batch("", 0, HEAD, 10), 400},
      {"half a line", batch("t1", HEAD.size() + keys.size(), "300 down le", 200), 400},
      {"a control byte", batch("t1", HEAD.size() + keys.size(), "300 down \x1b[2J\n", 200), 400},
      {"a game not started", batch("t2", 40, "300 down left\n", 200), 404},
  };
  for (const auto& c : refused) EXPECT_EQ(games.feed(c.sent, T0 + 1200).status, c.status) << c.what;

  // The refused batches must leave no trace: the text is still the same 59 bytes, and the tick is
  // still 190 although five of them carried 200.
  const auto held = games.read(first.id, 0);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->text, HEAD + keys);
  EXPECT_EQ(held->tick, 190u);
  EXPECT_EQ(games.read(first.id, HEAD.size())->text, keys);
  EXPECT_EQ(games.read("nothing", 0), std::nullopt);
}

TEST(LiveGames, AGameBeyondAReplaysBoundsIsDropped) {
  LiveLimits limits;
  limits.max_bytes = 100;
  limits.max_ticks = 2000;
  // Each game starts with 4 bytes at tick 10. The first case would bring it to 105 bytes, over the
  // 100 allowed. The second reaches tick 2001 with an hour gone by, so its pace cannot be what
  // stops it. The last two differ in pace: 228 ticks in one second against 1080 in sixty, where a
  // second of play is about 18.2 ticks.
  struct Case {
    const char* what;
    std::string text;
    uint64_t tick;
    int64_t after_ms;
    int status;
    LiveEnd end;
  } const cases[] = {
      {"past the size", std::string(100, '#') + "\n", 20, 1000, 413, LiveEnd::too_large},
      {"past the time", "900 down left\n", 2001, 3'600'000, 422, LiveEnd::too_long},
      {"a clock faster than the board's", "200 down left\n", 10 + 19 * 12, 1000, 422, LiveEnd::too_long},
      {"a clock as fast as the board's", "200 down left\n", 10 + 18 * 60, 60'000, 200, LiveEnd::none},
  };
  for (const auto& c : cases) {
    LiveGames games(limits, nullptr);
    const auto id = games.feed(batch("t", 0, "# h\n", 10), T0).id;
    EXPECT_EQ(games.feed(batch("t", 4, c.text, c.tick), T0 + c.after_ms).status, c.status) << c.what;
    EXPECT_EQ(games.read(id, 0)->end, c.end) << c.what;
    if (c.end != LiveEnd::none) {
      // The ended game can still be read by its id, but its token no longer finds a game in play,
      // so even a batch at the fitting offset 4 gets 404.
      EXPECT_EQ(games.feed(batch("t", 4, "1 up left\n", 10), T0).status, 404) << c.what;
    }
  }
}

TEST(LiveGames, AnAddressHasAFewGamesAndTheBoardABoundedNumber) {
  LiveLimits limits;
  limits.per_address = 2;
  limits.games = 3;
  LiveGames games(limits, nullptr);
  EXPECT_EQ(games.feed(batch("a1", 0, HEAD, 0, "A"), T0).status, 200);
  EXPECT_EQ(games.feed(batch("a2", 0, HEAD, 0, "A"), T0).status, 200);
  // Two of the board's three places are taken, so this refusal comes from the bound per address.
  EXPECT_EQ(games.feed(batch("a3", 0, HEAD, 0, "A"), T0).status, 429);
  EXPECT_EQ(games.feed(batch("b1", 0, HEAD, 0, "B"), T0).status, 200);
  // C has no game yet, but A's two and B's one fill the board, which answers 503 rather than 429.
  EXPECT_EQ(games.feed(batch("c1", 0, HEAD, 0, "C"), T0).status, 503);
  // Finishing a1 lowers both counts, A's to one and the board's to two, so a3 then passes both
  // bounds.
  ASSERT_TRUE(games.finish("a1", HEAD, T0));
  EXPECT_EQ(games.feed(batch("a3", 0, HEAD, 0, "A"), T0).status, 200);  // a finished game makes room
}

TEST(LiveGames, AGameIsDroppedAMinuteAfterItsLastKeyAndForgottenLater) {
  LiveGames games({}, nullptr);
  // This key, taken at T0, starts the idle minute. The board's time is passed in with each call,
  // so the test does not have to wait for it.
  const auto id = games.feed(batch("t", 0, HEAD + "182 down 1\n", 190), T0).id;
  games.feed(batch("t", HEAD.size() + 11, "# nothing pressed\n", 600), T0 + 30'000);  // no key: no reprieve
  games.sweep(T0 + 59'000);
  EXPECT_EQ(games.read(id, 0)->end, LiveEnd::none);
  EXPECT_EQ(games.list(T0 + 59'000).size(), 1u);
  // Had the comment line sent at thirty seconds counted as a key, the game would still be in play
  // here and up to ninety seconds.
  games.sweep(T0 + 60'000);
  EXPECT_EQ(games.read(id, 0)->end, LiveEnd::idle);
  EXPECT_TRUE(games.list(T0 + 60'000).empty());
  // The offset fits what is held after HEAD, 11 bytes of key and 18 of comment, so the 404 comes
  // from the drop and not from a gap.
  EXPECT_EQ(games.feed(batch("t", HEAD.size() + 29, "700 up 1\n", 700), T0 + 60'500).status, 404);
  games.sweep(T0 + 119'999);
  EXPECT_TRUE(games.read(id, 0));  // watchers late to its end still learn of it
  // The ended game stays readable for a second minute, exact to the millisecond: there at 119,999
  // and gone at 120,000.
  games.sweep(T0 + 120'000);
  EXPECT_EQ(games.read(id, 0), std::nullopt);
}

TEST(LiveGames, TheFinishedReplayIsCheckedAgainstTheStream) {
  LiveGames games({}, nullptr);
  const std::string keys = "182 down 1\n183 up 1\n";
  const auto id = games.feed(batch("t", 0, HEAD + keys, 200), T0).id;
  // The answer is true when the streamed text is a beginning of the finished replay, so the name
  // line that was not streamed does no harm. It is false when the two differ, and empty when the
  // token has no game to finish. An optional holding false still tests as set, hence the
  // comparison with the value itself.
  EXPECT_EQ(games.finish("t", HEAD + keys + "900 type ANA\n", T0 + 1), true);
  EXPECT_EQ(games.read(id, 0)->end, LiveEnd::finished);
  EXPECT_EQ(games.finish("t", HEAD + keys, T0 + 2), std::nullopt);  // once
  EXPECT_EQ(games.finish("", HEAD, T0 + 2), std::nullopt);
  games.feed(batch("u", 0, HEAD + keys, 200), T0);
  EXPECT_EQ(games.finish("u", HEAD + "182 down 2\n", T0 + 1), false);
  // The sender's last batch ends it too.
  LiveBatch last = batch("v", 0, HEAD, 10);
  last.last = true;
  EXPECT_EQ(games.read(games.feed(last, T0).id, 0)->end, LiveEnd::finished);
}

TEST(LiveGames, WatchersAreBoundedPerGameAndInAll) {
  LiveLimits limits;
  limits.watchers_per_game = 2;
  limits.watchers = 3;
  LiveGames games(limits, nullptr);
  const auto a = games.feed(batch("a", 0, HEAD, 0, "A"), T0).id;
  const auto b = games.feed(batch("b", 0, HEAD, 0, "B"), T0).id;
  // Each handle holds one watcher's place for as long as it lives, so they are kept in variables
  // here.
  auto a1 = games.watch(a), a2 = games.watch(a);
  EXPECT_TRUE(a1 && a2);
  EXPECT_EQ(games.watch(a), nullptr);
  auto b1 = games.watch(b);
  EXPECT_TRUE(b1);
  // Here b has one watcher of its two, so the refusal comes from the total of three.
  EXPECT_EQ(games.watch(b), nullptr);  // the board's bound
  EXPECT_EQ(games.watch("nothing"), nullptr);
  for (const auto& listed : games.list(T0)) EXPECT_EQ(listed.watchers, listed.id == a ? 2u : 1u);
  a1.reset();
  EXPECT_TRUE(games.watch(b));
}

TEST(LiveGames, ListsTheBoardsOwnProgressTakenOncePerNewKeys) {
  std::atomic<int> replays{0};
  // The score is the text's length plus the tick, which lets the listing show what it was taken
  // from, while the counter shows how often. The counter is declared before the board because the
  // board's function refers to it.
  LiveGames games({}, [&](std::string_view text, uint64_t tick) {
    ++replays;
    return LiveProgress{"AN", static_cast<int>(text.size() + tick), false};
  });
  games.feed(batch("first", 0, HEAD, 182, "A"), T0);
  games.feed(batch("second", 0, HEAD, 0, "B"), T0 + 5);
  const auto listing = games.list(T0 + 10);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].name, "AN");
  EXPECT_EQ(listing[0].score, static_cast<int>(HEAD.size()) + 182);
  // At about 18.2 ticks a second, 182 ticks make 10 seconds of play.
  EXPECT_NEAR(listing[0].seconds, 10.0, 0.01);
  EXPECT_EQ(listing[1].started_ms, T0 + 5);
  games.list(T0 + 20);
  EXPECT_EQ(replays, 2);  // nothing new came
  games.feed(batch("first", HEAD.size(), "200 down left\n", 200, "A"), T0 + 30);
  EXPECT_EQ(games.list(T0 + 40)[0].score, static_cast<int>(HEAD.size()) + 182);  // not again so soon
  // The score was last taken at T0 + 10, so 5000 ms have passed and the new keys count: 39 + 14 +
  // 200 = 253. The other game got nothing new, so the count of replays rises by one.
  EXPECT_EQ(games.list(T0 + 5010)[0].score, static_cast<int>(HEAD.size()) + 14 + 200);
  EXPECT_EQ(replays, 3);
}

TEST(LiveGames, AWaitingWatcherWakesWhenKeysComeOrTheGameEnds) {
  LiveGames games({}, nullptr);
  const auto id = games.feed(batch("t", 0, HEAD, 10), T0).id;
  const auto started = std::chrono::steady_clock::now();
  // The wait is told the length and tick the watcher already has. Its deadline is on the steady
  // clock, apart from the board's time that feed is given.
  games.wait(id, HEAD.size(), 10, started + 50ms);  // nothing comes: back at its time
  EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
  std::thread sender([&] { games.feed(batch("t", HEAD.size(), "20 down left\n", 20), T0 + 1000); });
  games.wait(id, HEAD.size(), 10, std::chrono::steady_clock::now() + 60s);
  // Joined before the read, so the feed is complete by the time the text is compared.
  sender.join();
  EXPECT_EQ(games.read(id, HEAD.size())->text, "20 down left\n");
  std::thread ender([&] { games.finish("t", HEAD + "20 down left\n", T0 + 2000); });
  const auto text_now = games.read(id, 0)->length;
  // Finishing adds neither bytes nor ticks, so it is the end itself that has to wake this wait.
  games.wait(id, text_now, 20, std::chrono::steady_clock::now() + 60s);
  ender.join();
  EXPECT_EQ(games.read(id, 0)->end, LiveEnd::finished);
}

TEST(LiveStream, EventsCarryTheReplaysLinesFromWhereTheWatcherStands) {
  EXPECT_EQ(sse_event("keys", "a\nb\n", 12), "event: keys\nid: 12\ndata: a\ndata: b\n\n");
  EXPECT_EQ(sse_event("end", "finished", std::nullopt), "event: end\ndata: finished\n\n");
  // The empty first line keeps a data field of its own; leaving it out would lose a line of the
  // text.
  EXPECT_EQ(sse_event("keys", "\n<b>\n", 3), "event: keys\nid: 3\ndata: \ndata: <b>\n\n");  // text, as it is
  // Text that is not wholly a number in range gives 0, which sends the watcher the game from its
  // start.
  for (const auto& [text, offset] : std::vector<std::pair<std::string, std::size_t>>{
           {"120", 120}, {"", 0}, {"-1", 0}, {"12x", 0}, {"99999999999999999999999", 0}})
    EXPECT_EQ(stream_offset(text), offset) << text;

  LiveGames games({}, nullptr);
  const std::string keys = "182 down 1\n183 up 1\n";
  const auto id = games.feed(batch("t", 0, HEAD + keys, 190), T0).id;
  const auto clock = [] { return T0; };
  const auto now = std::chrono::steady_clock::now();
  // The id is the length held, 59, wherever the watcher starts. From 50 it gets the second key
  // line alone; 5000 is past the end, so it gets everything again.
  struct Case {
    const char* what;
    std::size_t from;
    std::string first;
  } const cases[] = {
      {"from the start", 0, "retry: 2000\n\n" + sse_event("keys", HEAD + keys, HEAD.size() + keys.size()) +
                                sse_event("tick", "190", HEAD.size() + keys.size())},
      {"a watcher reconnecting", HEAD.size() + 11,
       "retry: 2000\n\n" + sse_event("keys", "183 up 1\n", HEAD.size() + keys.size()) +
           sse_event("tick", "190", HEAD.size() + keys.size())},
      {"an offset past what is held", 5000, "retry: 2000\n\n" + sse_event("keys", HEAD + keys, HEAD.size() + keys.size()) +
                                                sse_event("tick", "190", HEAD.size() + keys.size())},
  };
  for (const auto& c : cases) {
    LiveStream stream(games, games.watch(id), id, c.from, clock);
    EXPECT_EQ(stream.due(now), c.first) << c.what;
    EXPECT_EQ(stream.due(now), "") << c.what;  // nothing new
  }

  LiveStream stream(games, games.watch(id), id, 0, clock);
  stream.due(now);
  // A line opening with a colon is a comment in an event stream: it keeps the connection in use
  // without raising an event.
  EXPECT_EQ(stream.due(now + LiveStream::KEEP_ALIVE), ": still here\n\n");
  games.feed(batch("t", HEAD.size() + keys.size(), "300 down left\n", 320), T0 + 5000);
  EXPECT_EQ(stream.next(), sse_event("keys", "300 down left\n", HEAD.size() + keys.size() + 14) +
                               sse_event("tick", "320", HEAD.size() + keys.size() + 14));
  games.finish("t", HEAD + keys + "300 down left\n", T0 + 6000);
  // The end event has no id, and the empty optional after it tells the caller that the stream is
  // over.
  EXPECT_EQ(stream.next(), sse_event("end", "finished", std::nullopt));
  EXPECT_EQ(stream.next(), std::nullopt);
}

// A sink that keeps what it is given, or refuses it as a connection whose client reads too slowly.
struct KeptSink {
  // The fan-out writes while the test's thread looks on, so the text and both flags are reached
  // under this lock.
  std::mutex mutex;
  std::string got;
  bool closed = false;
  bool refuse = false;
  // Both functions keep a pointer to this object, so it has to outlive the fan-out that calls
  // them.
  StreamSink sink() {
    return {[this](std::string_view bytes) {
              const std::lock_guard lock(mutex);
              if (refuse) return false;
              got += bytes;
              return true;
            },
            [this] {
              const std::lock_guard lock(mutex);
              closed = true;
            }};
  }
  bool has(const std::string& part) {
    const std::lock_guard lock(mutex);
    return got.find(part) != std::string::npos;
  }
  bool is_closed() {
    const std::lock_guard lock(mutex);
    return closed;
  }
};

bool within_a_minute(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(LiveStream, TheFanOutFeedsEveryWatcherAndDropsOneCutOff) {
  LiveGames games({}, nullptr);
  const auto id = games.feed(batch("t", 0, HEAD, 10), T0).id;
  // Declared outside the block so that they outlive the fan-out and can still be asked about the
  // closing it does.
  KeptSink keen, slow;
  {
    LiveFanout fanout(games, [] { return T0; });
    fanout.add(std::make_unique<LiveStream>(games, games.watch(id), id, 0, [] { return T0; }), keen.sink());
    fanout.add(std::make_unique<LiveStream>(games, games.watch(id), id, 0, [] { return T0; }), slow.sink());
    // Both streams must be running before one refuses, so that the cut comes in mid-stream.
    EXPECT_TRUE(within_a_minute([&] { return keen.has("# game-version") && slow.has("# game-version"); }));
    {
      const std::lock_guard lock(slow.mutex);
      slow.refuse = true;
    }
    games.feed(batch("t", HEAD.size(), "40 down left\n", 40), T0 + 1000);
    EXPECT_TRUE(within_a_minute([&] { return keen.has("data: 40 down left") && slow.is_closed(); }));
    EXPECT_EQ(fanout.streams(), 1u);
    EXPECT_EQ(games.list(T0 + 1000).at(0).watchers, 1u);  // the slow one's place is given back
    EXPECT_FALSE(keen.is_closed());
  }
  EXPECT_TRUE(keen.is_closed());  // the board stopping ends every stream
}

}  // namespace
}  // namespace rebote::board
