// The world table's store on real SQLite and PostgreSQL (when REBOTE_TEST_POSTGRES names a cluster).
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "board/daily.h"
#include "board/sql_store.h"

namespace rebote::board {
namespace {

namespace fs = std::filesystem;

// Puts the store through the same tests on each database, then checks the rules of the daily games
// without one. A row built here, with only the fields a test cares about changed, goes in through
// add, and the tests read it back through the lists, ranks, counts and replays. The fixture gives
// each test its own database, and every open on it is a separate store, which is how reopening and
// two boards at once are played out. Migration tests write old rows in plain SQL before the first
// open. The daily tests pass their own times and draws, so no result hangs on the real clock or on
// chance.
GameRow game(const std::string& fingerprint, int score, bool assisted = false, const std::string& name = "ANA") {
  GameRow row;
  row.fingerprint = fingerprint;
  row.name = name;
  row.score = score;
  row.phases = 2;
  row.lives = 1;
  row.assisted = assisted;
  row.game_ticks = 1800;
  row.game_version = "0.1.0";
  row.submitted_at = 1766700000;
  return row;
}

// A fresh database of each kind for every test: a SQLite file in a temporary folder, or a new PostgreSQL
// database in the cluster the test runs beside.
class StoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The process id keeps parallel runs apart and the serial keeps tests of one run apart. The
  // serial is static because a new fixture object is made for each test, so a member would start
  // over every time.
  void SetUp() override {
    static int serial = 0;
    const std::string name = "rebote_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    if (std::string(GetParam()) == "sqlite") {
      folder_ = fs::temp_directory_path() / name;
      fs::create_directories(folder_);
      // The folder "deep" is not created here, so opening the database has to create the missing
      // parent itself.
      spec_ = (folder_ / "deep" / "board.sqlite").string();
      return;
    }
    const char* cluster = std::getenv("REBOTE_TEST_POSTGRES");
    // Skipping in SetUp keeps the test's body from running, but TearDown still runs, with folder_
    // empty.
    if (!cluster) GTEST_SKIP() << "no PostgreSQL cluster (REBOTE_TEST_POSTGRES)";
    PGconn* admin = PQconnectdb(cluster);
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    PQclear(PQexec(admin, ("CREATE DATABASE " + name).c_str()));
    PQfinish(admin);
    // The new database takes the place of the one named after the last slash: a cluster ending in
    // /postgres becomes one ending in /rebote_test_12_3, with the same user and host. The variable
    // must therefore end in a database name.
    spec_ = std::string(cluster).substr(0, std::string(cluster).rfind('/') + 1) + name;
  }
  void TearDown() override {
    // The folder is set for SQLite only, and the check keeps an empty path from being removed.
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  // Each call makes another store on the same database, with nothing shared between them but what
  // is stored.
  std::unique_ptr<Store> open() { return open_store(spec_); }

  std::string spec_;
  fs::path folder_;
};

TEST_P(StoreTest, KeepsEachFingerprintOnceEvenAfterItsEntryIsTakenDown) {
  auto store = open();
  const auto first = store->add(game("f1", 500), "replay one");
  EXPECT_EQ(first.outcome, AddOutcome::added);
  // The second game differs in score, category, name and replay, and only the fingerprint decides:
  // the answer carries the first game's id and its replay stays as it was.
  const auto again = store->add(game("f1", 900, true, "OTHER"), "replay forged");
  EXPECT_EQ(again.outcome, AddOutcome::duplicate);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(store->replay(first.id), "replay one");
  EXPECT_EQ(store->count(), 1);

  // A removed game disappears from the lists, ranks, replays and count, yet its fingerprint goes
  // on refusing the same game. A second removal finds nothing to take down and says so.
  EXPECT_TRUE(store->remove(first.id));
  EXPECT_FALSE(store->remove(first.id));
  EXPECT_EQ(store->replay(first.id), std::nullopt);
  EXPECT_EQ(store->rank(first.id), std::nullopt);
  EXPECT_TRUE(store->top(false, 10).empty());
  EXPECT_EQ(store->add(game("f1", 500), "replay one").outcome, AddOutcome::duplicate);
  EXPECT_EQ(store->count(), 0);
}

TEST_P(StoreTest, ListsEachCategoryBestFirstAndRanksAsListed) {
  auto store = open();
  // Both categories are mixed in the order of adding, and "a" and "c" tie at 300 with another game
  // between them, so neither the category nor the tie comes out right by accident.
  const std::vector<std::tuple<std::string, int, bool>> games = {
      {"a", 300, false}, {"b", 900, false}, {"c", 300, false}, {"d", 5000, true}, {"e", 700, false}, {"f", 10, true}};
  std::map<std::string, int64_t> ids;
  for (const auto& [fingerprint, score, assisted] : games)
    ids[fingerprint] = store->add(game(fingerprint, score, assisted), "r").id;

  std::vector<std::string> order;
  for (const auto& row : store->top(false, 10)) order.push_back(row.fingerprint);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "e", "a", "c"}));  // equal scores: the earlier first
  // Ranks start at 1 and must break ties as the list does: "a" is 3 and "c" is 4, though both have
  // 300.
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(store->rank(ids[order[i]]), static_cast<int64_t>(i + 1));
  EXPECT_EQ(store->top(false, 2).size(), 2u);
  const auto assisted = store->top(true, 10);
  ASSERT_EQ(assisted.size(), 2u);
  EXPECT_EQ(assisted[0].score, 5000);
  EXPECT_TRUE(assisted[0].assisted);
  // The rank counts within the game's own category: with 10 points "f" is below all the others,
  // but only "d" is ahead of it among the assisted.
  EXPECT_EQ(store->rank(ids["f"]), 2);
}

TEST_P(StoreTest, KeepsNamesAndReplaysByteForByte) {
  auto store = open();
  // Quotes, a comment mark and $1 would change a statement if the name were pasted into its text,
  // "007" would lose its zeros if read as a number, and the empty name must come back as empty
  // text.
  const std::vector<std::string> names = {"<b>x</b>", "'); DROP", "a\"b'c;--", "$1 $2", "007", ""};
  int serial = 0;
  for (const auto& name : names) {
    const std::string replay = "# replay\n0 type " + name + "\n";
    ++serial;
    const auto added = store->add(game("n" + std::to_string(serial), serial, false, name), replay);
    EXPECT_EQ(store->replay(added.id), replay);
  }
  std::multiset<std::string> kept;
  for (const auto& row : store->top(false, 100)) kept.insert(row.name);
  EXPECT_EQ(kept, std::multiset<std::string>(names.begin(), names.end()));
}

TEST_P(StoreTest, GivesEachTokenBackOnceAndForgetsOldOnes) {
  auto store = open();
  // The arguments are the token, the time it was issued and the time before which older tokens are
  // dropped. The second call passes 2000, so "old" of 1000 goes and "new" of 5000 stays.
  store->add_token("old", 1000, 0);
  store->add_token("new", 5000, 2000);  // forgets "old"
  EXPECT_EQ(store->token_issued("new"), 5000);
  EXPECT_EQ(store->token_issued("old"), std::nullopt);
  // Looking a token up leaves it in place, while taking it removes it, so one token can serve only
  // one game.
  EXPECT_EQ(store->take_token("new"), 5000);
  EXPECT_EQ(store->token_issued("new"), std::nullopt);
  EXPECT_EQ(store->take_token("new"), std::nullopt);
  EXPECT_EQ(store->take_token("old"), std::nullopt);
  EXPECT_EQ(store->take_token("' OR 1=1 --"), std::nullopt);
}

TEST_P(StoreTest, ReopensItsSchemaAndRefusesANewerOne) {
  // The store is a temporary that closes at the end of the statement, so the next line reads the
  // game back from the database and not from memory.
  open()->add(game("kept", 1), "r");
  EXPECT_EQ(open()->count(), 1);
  auto database = spec_.starts_with("postgresql") ? open_postgres_database(spec_) : open_sqlite_database(spec_);
  database->with_connection([](SqlConnection& connection) {
    // One above the version this code knows stands for a database already upgraded by a newer
    // board. Opening it must throw instead of working on tables of unknown shape.
    connection.query("INSERT INTO schema_version (version) VALUES ($1)", {SCHEMA_VERSION + 1});
  });
  EXPECT_THROW(open(), StoreError);
}

// A database of the first schema, games in it, brought up to date: the counts of each score are made from the
// games there, and ranks follow them as games come and go.
TEST_P(StoreTest, MigratesAnOlderSchemaWithTheCountsOfItsScores) {
  const bool postgres = spec_.starts_with("postgresql");
  {
    // Only the first migration is run and version 1 is recorded, so open has to apply the rest.
    // The block closes this connection before the store opens the same database.
    auto database = postgres ? open_postgres_database(spec_) : open_sqlite_database(spec_);
    database->with_connection([&](SqlConnection& connection) {
      connection.run_script(schema_migrations(database->dialect())[0]);
      connection.run_script("CREATE TABLE schema_version (version INTEGER NOT NULL)");
      connection.query("INSERT INTO schema_version (version) VALUES (1)");
      // This leaves three games of 500 and two of 100, of which the last is marked as removed.
      for (int i = 0; i < 5; ++i)
        connection.query(
            "INSERT INTO games (fingerprint, name, score, phases, lives, assisted, live, game_ticks, game_version, "
            "submitted_at, removed, replay) VALUES ($1, 'OLD', $2, 1, 0, 0, 0, 1, 'v', 0, $3, 'r')",
            {"old" + std::to_string(i), SqlParam(i < 3 ? 500 : 100), SqlParam(i == 4)});
    });
  }
  auto store = open();
  const auto added = store->add(game("new", 500), "r");
  EXPECT_EQ(store->rank(added.id), 4);  // three of 500 before it
  const auto low = store->add(game("low", 100), "r");
  // Four games of 500 and one old game of 100 come before it, which makes 6. Counting the removed
  // one would give 7.
  EXPECT_EQ(store->rank(low.id), 6);  // the removed old one counts for nothing
  // The first in the list is one of the old games of 500, as the earlier one leads among equals.
  // Both ranks below must then move up by one, which shows that removal updates the counts too.
  ASSERT_TRUE(store->remove(store->top(false, 1).front().id));
  EXPECT_EQ(store->rank(added.id), 3);
  EXPECT_EQ(store->rank(low.id), 5);
}

// Games stored before fingerprints were of the frames alone get the new one from their replay as the board
// starts: the same game sent again is then a duplicate; a game the renewal finds no fingerprint for, one taken
// down, and one whose new fingerprint another game holds keep their old ones; a second renewal renews nothing.
TEST_P(StoreTest, RenewsTheFingerprintsOfGamesStoredBeforeFromTheirReplays) {
  const bool postgres = spec_.starts_with("postgresql");
  {
    auto database = postgres ? open_postgres_database(spec_) : open_sqlite_database(spec_);
    database->with_connection([&](SqlConnection& connection) {
      // Here two migrations are run and version 2 recorded, so the games already have their score
      // counts and only the later steps are left to open.
      const auto migrations = schema_migrations(database->dialect());
      connection.run_script(migrations[0]);
      connection.run_script(migrations[1]);
      connection.run_script("CREATE TABLE schema_version (version INTEGER NOT NULL)");
      connection.query("INSERT INTO schema_version (version) VALUES (2)");
      // "old-a" and "old-a-paused" hold the same replay and so lead to the same new fingerprint,
      // which only one of them can take. "old-c" is stored as removed by the condition below.
      const std::vector<std::pair<std::string, std::string>> stored = {
          {"old-a", "game A"}, {"old-b", "game B"}, {"old-junk", "not a game"}, {"old-a-paused", "game A"},
          {"old-c", "game C"}};
      for (const auto& [fingerprint, replay] : stored)
        connection.query(
            "INSERT INTO games (fingerprint, name, score, phases, lives, assisted, live, game_ticks, game_version, "
            "submitted_at, removed, replay) VALUES ($1, 'OLD', 100, 1, 0, 0, 0, 1, 'v', 0, $2, $3)",
            {fingerprint, SqlParam(fingerprint == "old-c"), replay});
    });
  }
  auto store = open();
  // Takes the place of the real fingerprint: "game A" gives "frames-of-A", and a replay that does
  // not start with "game " gives none, as an unreadable one would.
  const auto frames_of = [](const std::string& replay) -> std::optional<std::string> {
    if (!replay.starts_with("game ")) return std::nullopt;
    return "frames-of-" + replay.substr(5);
  };
  EXPECT_EQ(store->renew_fingerprints(frames_of), 2);  // A (once), B
  // The games that kept their old fingerprint must not be tried again either, so the store has to
  // remember more than which ones were changed.
  EXPECT_EQ(store->renew_fingerprints(frames_of), 0);
  EXPECT_EQ(store->add(game("frames-of-A", 100), "game A").outcome, AddOutcome::duplicate);
  EXPECT_EQ(store->add(game("frames-of-B", 100), "game B").outcome, AddOutcome::duplicate);
  // The id "old-junk" still refuses a game, which shows that a failed renewal left the old
  // fingerprint in force.
  EXPECT_EQ(store->add(game("old-junk", 100), "x").outcome, AddOutcome::duplicate);
  EXPECT_EQ(store->add(game("old-c", 100), "x").outcome, AddOutcome::duplicate);  // taken down, still refused
  EXPECT_EQ(store->add(game("frames-of-D", 100), "game D").outcome, AddOutcome::added);
  EXPECT_EQ(store->renew_fingerprints(frames_of), 0);  // a game added now has the new kind already
}

// Two stores on one database, as two boards are: racing the same games from several threads, each game is
// kept exactly once and none is lost.
TEST_P(StoreTest, TwoStoresOnOneDatabaseLoseAndDoubleNothing) {
  // Two threads use each store and all four add the same 200 games, so of 800 attempts exactly 200
  // may be answered as added, whether the race is within one store or between the two.
  auto first = open();
  auto second = open();
  constexpr int GAMES = 200;
  std::atomic<int> added{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Odd threads use the first store and even ones the second.
      Store& store = t % 2 ? *first : *second;
      for (int g = 0; g < GAMES; ++g)
        if (store.add(game("race" + std::to_string(g), g), "r").outcome == AddOutcome::added) ++added;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(added, GAMES);
  EXPECT_EQ(first->count(), GAMES);
  // The other store is read here, and distinct ids show that no game is listed twice.
  std::set<int64_t> ids;
  for (const auto& row : second->top(false, GAMES)) ids.insert(row.id);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(GAMES));
}

// Each day keeps the first state drawn for it, whichever of two stores on one database draws first, and no
// state belongs to two days.
TEST_P(StoreTest, EachDayKeepsOneStateWhoeverDrawsIt) {
  auto first = open();
  auto second = open();
  constexpr int DRAWERS = 8;
  // Each thread writes only its own element, so the vector needs no lock, and it is read after all
  // have been joined.
  std::vector<uint32_t> got(DRAWERS);
  std::vector<std::thread> threads;
  for (int t = 0; t < DRAWERS; ++t)
    threads.emplace_back([&, t] {
      // Each thread offers a different state, from 1000 to 1007. A refused draw becomes 0, below
      // all of them, so the check for at least 1000 catches it.
      got[t] = (t % 2 ? *first : *second).day_state("2026-12-31", 1000 + t, 0).value_or(0);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_GE(got[0], 1000u);
  EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()).size(), 1u);
  // A later draw for a day that has its state is ignored, and the stored one is returned.
  EXPECT_EQ(first->day_state("2026-12-31", 5, 0), got[0]);
  EXPECT_EQ(second->day_state("2027-01-01", got[0], 0), std::nullopt);  // the state is another day's
  // The largest 32-bit state must come back unchanged, which a signed 32-bit column could not
  // hold.
  EXPECT_EQ(second->day_state("2027-01-01", 0xFFFFFFFF, 0), 0xFFFFFFFFu);
  EXPECT_EQ(first->day_of_state(0xFFFFFFFF), "2027-01-01");
  EXPECT_EQ(first->day_of_state(got[0]), "2026-12-31");
  EXPECT_EQ(first->day_of_state(7), std::nullopt);
}

TEST_P(StoreTest, ADaysTableHoldsItsOwnGamesInTimeAndTellsItsWinner) {
  auto store = open();
  // The days get their states before any game names them, and days() below reports the 31 given
  // here.
  store->day_state("2026-12-30", 30, 0);
  store->day_state("2026-12-31", 31, 0);
  // The name is "D" and the fingerprint, so the winner of the day before can be recognised by its
  // name "De".
  const auto day_game = [](const std::string& fingerprint, int score, const std::string& day, bool late = false,
                           bool assisted = false) {
    GameRow row = game(fingerprint, score, assisted, "D" + fingerprint);
    row.day = day;
    row.late = late;
    return row;
  };
  std::map<std::string, int64_t> ids;
  // The best scores are kept out of the main list of the 31st for different reasons: "b" is late,
  // "d" is assisted, "e" belongs to another day and "f" to none. That leaves "c" and "a".
  for (const auto& row : {day_game("a", 100, "2026-12-31"), day_game("b", 900, "2026-12-31", true),
                          day_game("c", 300, "2026-12-31"), day_game("d", 5000, "2026-12-31", false, true),
                          day_game("e", 700, "2026-12-30"), game("f", 800)})
    ids[row.fingerprint] = store->add(row, "r").id;

  std::vector<std::string> order;
  for (const auto& row : store->top_of_day("2026-12-31", false, false, 10)) order.push_back(row.fingerprint);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(store->top_of_day("2026-12-31", false, true, 10).at(0).fingerprint, "b");
  EXPECT_EQ(store->top_of_day("2026-12-31", true, false, 10).at(0).fingerprint, "d");
  EXPECT_EQ(store->rank_in_day(ids["a"]), 2);
  // The assisted game is first in its own category of the day and does not push "a" down.
  EXPECT_EQ(store->rank_in_day(ids["d"]), 1);
  EXPECT_EQ(store->rank_in_day(ids["b"]), std::nullopt);  // late
  EXPECT_EQ(store->rank_in_day(ids["f"]), std::nullopt);  // no day's game
  EXPECT_EQ(store->rank(ids["b"]), 1);                    // every verified game stays in the main tables

  // Days come newest first, starting from the one asked for. The winner is the best unassisted
  // game sent in time, so "c" with 300 wins over "b" with 900 and "d" with 5000.
  const auto days = store->days("2026-12-31", 10);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].day, "2026-12-31");
  EXPECT_EQ(days[0].random_state, 31u);
  ASSERT_TRUE(days[0].winner);
  EXPECT_EQ(days[0].winner->fingerprint, "c");
  ASSERT_TRUE(days[1].winner);
  EXPECT_EQ(days[1].winner->name, "De");
  EXPECT_EQ(store->days("2026-12-30", 10).size(), 1u);  // none after the day asked for
  // The winner is not fixed when the day ends: once "c" is taken down, the next in the table takes
  // its place.
  EXPECT_TRUE(store->remove(ids["c"]));
  EXPECT_EQ(store->days("2026-12-31", 1).at(0).winner->fingerprint, "a");
}

// The parameter also becomes the end of each test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Databases, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

TEST(Daily, DaysAreUtcDatesAndOnlyRealOnesAreRead) {
  EXPECT_EQ(day_number(0), 0);
  EXPECT_EQ(day_number(MS_PER_DAY - 1), 0);
  // Days are rounded down: a millisecond before the epoch is day -1, where plain integer division
  // would give 0.
  EXPECT_EQ(day_number(-1), -1);
  EXPECT_EQ(day_text(0), "1970-01-01");
  const int64_t new_year = *parse_day("2027-01-01");
  EXPECT_EQ(day_text(new_year), "2027-01-01");
  EXPECT_EQ(day_text(new_year - 1), "2026-12-31");
  // 2028 is a leap year, so the 29th of February exists and is the day before the 1st of March.
  EXPECT_EQ(parse_day("2028-02-29"), *parse_day("2028-03-01") - 1);
  // These cover days and months that do not exist, a missing zero, text left over, missing
  // hyphens, and a sign that a number parser might accept in place of a digit.
  for (const char* bad : {"2027-02-29", "2027-13-01", "2027-1-01", "2027-01-01x", "", "20270101", "2027-00-10",
                          "+027-01-01", "2027-01-32"})
    EXPECT_EQ(parse_day(bad), std::nullopt) << bad;
}

TEST(Daily, AGameIsInItsDaysTableWhenSentThatDayOrStartedThatDay) {
  // The day runs from start up to but not including next, so next - 1 is its last millisecond.
  const int64_t day = 20000, start = day * MS_PER_DAY, next = start + MS_PER_DAY;
  struct Case {
    int64_t submitted;
    std::optional<int64_t> token;
    bool on_time;
  } const cases[] = {
      {start, std::nullopt, true},
      {next - 1, std::nullopt, true},
      {next, std::nullopt, false},
      {next + 600'000, next - 60'000, true},   // begun before midnight, sent after
      {next + 600'000, next + 1000, false},    // begun the day after
      {next + 600'000, start - 1000, false},   // a token of the day before
  };
  // The message gives the time of sending as milliseconds from the start of the day, which tells
  // the cases apart better than the full time.
  for (const auto& c : cases) EXPECT_EQ(on_time_for(day, c.submitted, c.token), c.on_time) << c.submitted - start;
}

// A store that holds its days in memory, for the decisions DailyGames makes over it.
class DaysOnly : public Store {
 public:
  AddResult add(const GameRow&, const std::string&) override { return {}; }
  std::vector<GameRow> top(bool, int) override { return {}; }
  std::optional<int64_t> rank(int64_t) override { return std::nullopt; }
  std::optional<std::string> replay(int64_t) override { return std::nullopt; }
  bool remove(int64_t) override { return false; }
  int64_t count() override { return 0; }
  // The search for another day with this state comes first, as the store must refuse it. After
  // that emplace adds the day only if it is new, so a day already there keeps its state and that
  // one is returned.
  std::optional<uint32_t> day_state(const std::string& day, uint32_t state, int64_t) override {
    for (const auto& [held_day, held] : days_)
      if (held == state && held_day != day) return std::nullopt;
    return days_.emplace(day, state).first->second;
  }
  std::optional<std::string> day_of_state(uint32_t state) override {
    for (const auto& [day, held] : days_)
      if (held == state) return day;
    return std::nullopt;
  }
  std::vector<GameRow> top_of_day(const std::string&, bool, bool, int) override { return {}; }
  std::optional<int64_t> rank_in_day(int64_t) override { return std::nullopt; }
  std::vector<DayRow> days(const std::string&, int) override { return {}; }
  long renew_fingerprints(const std::function<std::optional<std::string>(const std::string&)>&) override { return 0; }
  void add_token(const std::string&, int64_t, int64_t) override {}
  std::optional<int64_t> token_issued(const std::string&) override { return std::nullopt; }
  std::optional<int64_t> take_token(const std::string&) override { return std::nullopt; }

  std::map<std::string, uint32_t> days_;
};

TEST(Daily, TodaysStateIsDrawnOnceAndAStateHeldByAnotherDayIsDrawnAgain) {
  DaysOnly store;
  // The first day takes 7. The next day is offered 7 again, which is refused until the draw
  // reaches 9. The list is then used up, so drawing must stop there.
  std::vector<uint32_t> draws = {7, 7, 7, 9};
  DailyGames daily(store, [&] {
    const uint32_t next = draws.front();
    draws.erase(draws.begin());
    return next;
  });
  const int64_t day = *parse_day("2026-12-31");
  EXPECT_EQ(daily.state_of_today(day * MS_PER_DAY + 5), 7u);
  EXPECT_EQ(daily.state_of_today(day * MS_PER_DAY + 6), 7u);      // kept: nothing drawn is taken instead
  EXPECT_EQ(daily.state_of_today((day + 1) * MS_PER_DAY), 9u);    // 7 is the day before's
  EXPECT_EQ(store.days_.size(), 2u);

  // The last millisecond of the 31st, when 7 is the state of today and 9 already belongs to the
  // day after.
  const int64_t evening = (day + 1) * MS_PER_DAY - 1;
  EXPECT_EQ(daily.place_of(3, evening, std::nullopt), std::nullopt);  // no day's state
  const auto today = daily.place_of(7, evening, std::nullopt);
  ASSERT_TRUE(today);
  EXPECT_EQ(today->day, "2026-12-31");
  EXPECT_FALSE(today->late);
  EXPECT_EQ(daily.place_of(9, evening, std::nullopt), std::nullopt);  // a day still to come by this clock
  // Two days later and without a token to show an earlier start, the game still belongs to its day
  // but is marked late.
  EXPECT_TRUE(daily.place_of(7, evening + 2 * MS_PER_DAY, std::nullopt)->late);
}

}  // namespace
}  // namespace rebote::board
