// The world table's store on real SQLite and PostgreSQL (when REBOTE_TEST_POSTGRES names a cluster).
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "board/sql_store.h"

namespace rebote::board {
namespace {

namespace fs = std::filesystem;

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
  void SetUp() override {
    static int serial = 0;
    const std::string name = "rebote_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    if (std::string(GetParam()) == "sqlite") {
      folder_ = fs::temp_directory_path() / name;
      fs::create_directories(folder_);
      spec_ = (folder_ / "deep" / "board.sqlite").string();
      return;
    }
    const char* cluster = std::getenv("REBOTE_TEST_POSTGRES");
    if (!cluster) GTEST_SKIP() << "no PostgreSQL cluster (REBOTE_TEST_POSTGRES)";
    PGconn* admin = PQconnectdb(cluster);
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    PQclear(PQexec(admin, ("CREATE DATABASE " + name).c_str()));
    PQfinish(admin);
    spec_ = std::string(cluster).substr(0, std::string(cluster).rfind('/') + 1) + name;
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  std::unique_ptr<Store> open() { return open_store(spec_); }

  std::string spec_;
  fs::path folder_;
};

TEST_P(StoreTest, KeepsEachFingerprintOnceEvenAfterItsEntryIsTakenDown) {
  auto store = open();
  const auto first = store->add(game("f1", 500), "replay one");
  EXPECT_EQ(first.outcome, AddOutcome::added);
  const auto again = store->add(game("f1", 900, true, "OTHER"), "replay forged");
  EXPECT_EQ(again.outcome, AddOutcome::duplicate);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(store->replay(first.id), "replay one");
  EXPECT_EQ(store->count(), 1);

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
  const std::vector<std::tuple<std::string, int, bool>> games = {
      {"a", 300, false}, {"b", 900, false}, {"c", 300, false}, {"d", 5000, true}, {"e", 700, false}, {"f", 10, true}};
  std::map<std::string, int64_t> ids;
  for (const auto& [fingerprint, score, assisted] : games)
    ids[fingerprint] = store->add(game(fingerprint, score, assisted), "r").id;

  std::vector<std::string> order;
  for (const auto& row : store->top(false, 10)) order.push_back(row.fingerprint);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "e", "a", "c"}));  // equal scores: the earlier first
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(store->rank(ids[order[i]]), static_cast<int64_t>(i + 1));
  EXPECT_EQ(store->top(false, 2).size(), 2u);
  const auto assisted = store->top(true, 10);
  ASSERT_EQ(assisted.size(), 2u);
  EXPECT_EQ(assisted[0].score, 5000);
  EXPECT_TRUE(assisted[0].assisted);
  EXPECT_EQ(store->rank(ids["f"]), 2);
}

TEST_P(StoreTest, KeepsNamesAndReplaysByteForByte) {
  auto store = open();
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
  store->add_token("old", 1000, 0);
  store->add_token("new", 5000, 2000);  // forgets "old"
  EXPECT_EQ(store->take_token("new"), 5000);
  EXPECT_EQ(store->take_token("new"), std::nullopt);
  EXPECT_EQ(store->take_token("old"), std::nullopt);
  EXPECT_EQ(store->take_token("' OR 1=1 --"), std::nullopt);
}

TEST_P(StoreTest, ReopensItsSchemaAndRefusesANewerOne) {
  open()->add(game("kept", 1), "r");
  EXPECT_EQ(open()->count(), 1);
  auto database = spec_.starts_with("postgresql") ? open_postgres_database(spec_) : open_sqlite_database(spec_);
  database->with_connection([](SqlConnection& connection) {
    connection.query("INSERT INTO schema_version (version) VALUES ($1)", {SCHEMA_VERSION + 1});
  });
  EXPECT_THROW(open(), StoreError);
}

// A database of the first schema, games in it, brought up to date: the counts of each score are made from the
// games there, and ranks follow them as games come and go.
TEST_P(StoreTest, MigratesAnOlderSchemaWithTheCountsOfItsScores) {
  const bool postgres = spec_.starts_with("postgresql");
  {
    auto database = postgres ? open_postgres_database(spec_) : open_sqlite_database(spec_);
    database->with_connection([&](SqlConnection& connection) {
      connection.run_script(schema_migrations(database->dialect())[0]);
      connection.run_script("CREATE TABLE schema_version (version INTEGER NOT NULL)");
      connection.query("INSERT INTO schema_version (version) VALUES (1)");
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
  EXPECT_EQ(store->rank(low.id), 6);  // the removed old one counts for nothing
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
      const auto migrations = schema_migrations(database->dialect());
      connection.run_script(migrations[0]);
      connection.run_script(migrations[1]);
      connection.run_script("CREATE TABLE schema_version (version INTEGER NOT NULL)");
      connection.query("INSERT INTO schema_version (version) VALUES (2)");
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
  const auto frames_of = [](const std::string& replay) -> std::optional<std::string> {
    if (!replay.starts_with("game ")) return std::nullopt;
    return "frames-of-" + replay.substr(5);
  };
  EXPECT_EQ(store->renew_fingerprints(frames_of), 2);  // A (once), B
  EXPECT_EQ(store->renew_fingerprints(frames_of), 0);
  EXPECT_EQ(store->add(game("frames-of-A", 100), "game A").outcome, AddOutcome::duplicate);
  EXPECT_EQ(store->add(game("frames-of-B", 100), "game B").outcome, AddOutcome::duplicate);
  EXPECT_EQ(store->add(game("old-junk", 100), "x").outcome, AddOutcome::duplicate);
  EXPECT_EQ(store->add(game("old-c", 100), "x").outcome, AddOutcome::duplicate);  // taken down, still refused
  EXPECT_EQ(store->add(game("frames-of-D", 100), "game D").outcome, AddOutcome::added);
  EXPECT_EQ(store->renew_fingerprints(frames_of), 0);  // a game added now has the new kind already
}

// Two stores on one database, as two boards are: racing the same games from several threads, each game is
// kept exactly once and none is lost.
TEST_P(StoreTest, TwoStoresOnOneDatabaseLoseAndDoubleNothing) {
  auto first = open();
  auto second = open();
  constexpr int GAMES = 200;
  std::atomic<int> added{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      Store& store = t % 2 ? *first : *second;
      for (int g = 0; g < GAMES; ++g)
        if (store.add(game("race" + std::to_string(g), g), "r").outcome == AddOutcome::added) ++added;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(added, GAMES);
  EXPECT_EQ(first->count(), GAMES);
  std::set<int64_t> ids;
  for (const auto& row : second->top(false, GAMES)) ids.insert(row.id);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(GAMES));
}

INSTANTIATE_TEST_SUITE_P(Databases, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace rebote::board
