// The program's read-only view as a host sees it, tick by tick through a whole scripted run: the screen, the
// score, the pause and the counts of saved records and redefined keys.
#include <gtest/gtest.h>

#include <vector>

#include "data/data_list.h"
#include "media/script.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "shell/program.h"

namespace rebote {
namespace {

// What the view said at one clock tick.
struct Seen {
  uint64_t tick = 0;
  Screen screen = Screen::START_UP;
  int16_t score = 0;
  bool paused = false;
  uint64_t records_saved = 0;
  uint64_t keys_redefined = 0;
};

// Plays a script and writes down what the view says at every clock tick.
class WatchingHost : public Host {
 public:
  explicit WatchingHost(std::vector<ScriptEvent> script) : script_(std::move(script)) {}
  void watch(const ProgramView& view) { view_ = &view; }

  // The view is read before this tick's keys are delivered, so a key sent at tick 160 can show in
  // the entries from 161 on at the earliest.
  void clock_tick(Machine& machine, uint64_t tick) override {
    // Ticks that arrive before watch() leave no entry. The pointer is borrowed, so the view must
    // live as long as ticks keep coming.
    if (view_ != nullptr) {
      seen.push_back(
          {tick, view_->screen(), view_->score(), view_->paused(), view_->records_saved(), view_->keys_redefined()});
    }
    script_.play_until(tick, [&machine](const KeyEvent& key) { machine.key_event(key); });
    // Turns a run that never ends into an exception. The script's last key is at 950, which leaves
    // ample room below 3000.
    if (tick > LAST_TICK) throw std::runtime_error("the run did not end");
  }
  void waited(Machine&) override {}
  void speaker(uint64_t, uint16_t) override {}
  void entry_taken(uint64_t, const ToneEntry&) override {}

  static constexpr uint64_t LAST_TICK = 3000;
  std::vector<Seen> seen;

 private:
  ScriptReplay script_;
  const ProgramView* view_ = nullptr;
};

class CountingStore : public RecordStore {
 public:
  // Reports success each time and keeps a copy of the latest table, so a test can compare its
  // score with the view's.
  bool save(const RecordTable& table) override {
    last = table;
    ++saves;
    return true;
  }
  RecordTable last;
  int saves = 0;
};

// A game paused once, its six phases cleared by Ctrl with keypad minus, a record with its name, the keys
// redefined, then the end.
constexpr std::string_view RUN = R"(130 tap 1
160 down f1
166 up f1
180 tap a
200 down ctrl
200 down kpminus
340 up kpminus
341 up ctrl
400 tap a
500 type PELOTA
530 tap enter
600 tap x
700 tap 2
760 tap q
780 tap w
800 tap e
820 tap r
950 tap 5
)";

// Plays the whole script in SetUp, anew for each test. The machine and the program are gone when a
// test body starts, so the tests work from the recorded entries, the store and the two values
// copied at the end.
struct ViewRun : ::testing::Test {
  void SetUp() override {
    ScriptError error;
    host.emplace(parse_script(RUN, error));
    // A fatal failure in SetUp makes googletest skip the test body, so no test looks at a run that
    // did not happen.
    ASSERT_TRUE(error.message.empty()) << error.message;
    Machine machine(*host, DATA_LIST(), Files({REBOTE_BUILD_DIR}));
    Program program(machine);
    host->watch(program.view());
    program.start_with_records(RecordTable{}, &store);
    machine.start();
    program.run();
    // The state after run() returns belongs to no clock tick, so it is copied here while the
    // program still exists.
    ended_screen = program.view().screen();
    ended_paused = program.view().paused();
  }

  // The ticks at which `what` held.
  template <typename What>
  std::vector<uint64_t> ticks_where(What what) const {
    std::vector<uint64_t> ticks;
    for (const Seen& s : host->seen) {
      if (what(s)) ticks.push_back(s.tick);
    }
    return ticks;
  }

  std::optional<WatchingHost> host;
  CountingStore store;
  Screen ended_screen = Screen::START_UP;
  // Starts as true so that the check for false passes only if SetUp reached its last line.
  bool ended_paused = true;
};

TEST_F(ViewRun, TheScreenIsAValueFromTheMenuThroughTheGameToTheEnd) {
  ASSERT_FALSE(host->seen.empty());
  EXPECT_EQ(host->seen.front().screen, Screen::START_UP);
  std::vector<Screen> order;
  for (const Seen& s : host->seen) {
    // Folds ticks in a row with the same screen into one entry; a screen that comes back later is
    // listed again.
    if (order.empty() || order.back() != s.screen) order.push_back(s.screen);
  }
  // The six pairs of START_PHASE and PHASE_CLEARED are the six phases.
  const std::vector<Screen> expected = {
      Screen::START_UP,    Screen::MAIN_MENU,         Screen::START_PHASE, Screen::PHASE_CLEARED,
      Screen::START_PHASE, Screen::PHASE_CLEARED,     Screen::START_PHASE, Screen::PHASE_CLEARED,
      Screen::START_PHASE, Screen::PHASE_CLEARED,     Screen::START_PHASE, Screen::PHASE_CLEARED,
      Screen::START_PHASE, Screen::PHASE_CLEARED,     Screen::ENHORABUENA, Screen::GAME_END,
      Screen::MAIN_MENU,   Screen::REDEFINIR_TECLADO, Screen::MAIN_MENU,   Screen::TERMINAR};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(ended_screen, Screen::Ended);
}

TEST_F(ViewRun, PausedHoldsOnlyFromThePauseKeyToTheKeyThatGoesOn) {
  const std::vector<uint64_t> paused = ticks_where([](const Seen& s) { return s.paused; });
  ASSERT_FALSE(paused.empty());
  EXPECT_GT(paused.front(), 160u);
  EXPECT_LE(paused.front(), 162u);
  EXPECT_LE(paused.back(), 181u);
  // Without a gap the span equals the count: entries from 161 to 180 give 180 - 161 + 1 = 20. A
  // missing tick would make the count smaller.
  EXPECT_EQ(paused.back() - paused.front() + 1, paused.size()) << "one pause, held without a break";
  EXPECT_TRUE(ticks_where([](const Seen& s) { return s.paused && s.screen != Screen::START_PHASE; }).empty());
  EXPECT_FALSE(ended_paused);
}

TEST_F(ViewRun, TheScoreIsTheGamesAndStaysAfterItEnds) {
  // Key 1 starts the game at tick 130, so a score before that would not come from this game.
  EXPECT_TRUE(ticks_where([](const Seen& s) { return s.tick < 130 && s.score != 0; }).empty());
  ASSERT_EQ(store.saves, 1);
  // Table entries are numbered from 1, so index 1 is the first place.
  const int16_t final_score = store.last.RECORD_SCORE[1];
  EXPECT_GT(final_score, 0);
  EXPECT_EQ(host->seen.back().score, final_score) << "the score of the game that ended last";
}

TEST_F(ViewRun, RecordsSavedAndKeysRedefinedCountEachHandOver) {
  const std::vector<uint64_t> saved = ticks_where([](const Seen& s) { return s.records_saved == 1; });
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(ticks_where([](const Seen& s) { return s.records_saved > 1; }).empty());
  // Enter is tapped at 530; the upper bound allows three ticks for the program to take the name
  // and save.
  EXPECT_GE(saved.front(), 530u) << "counted once the name was entered";
  EXPECT_LE(saved.front(), 533u);
  const std::vector<uint64_t> redefined = ticks_where([](const Seen& s) { return s.keys_redefined == 1; });
  ASSERT_FALSE(redefined.empty());
  EXPECT_TRUE(ticks_where([](const Seen& s) { return s.keys_redefined > 1; }).empty());
  // The new keys are tapped at 760, 780, 800 and 820, so a count before 820 would have come before
  // the fourth.
  EXPECT_GE(redefined.front(), 820u) << "counted once the fourth key was taken";
  EXPECT_LE(redefined.front(), 825u);
}

}  // namespace
}  // namespace rebote
