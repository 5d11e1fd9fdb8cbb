// The world table's reads at 100,000 entries on SQLite: the rank of a game (from the counts of each score),
// and the best games answered from memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/board.h"
#include "board/sql_store.h"

namespace rebote::board {
namespace {

constexpr int ENTRIES = 100000;

// A fresh database of ENTRIES games with scores spread over the game's whole range (multiples of 5 up to
// 32765: every score a game can make), filled in one statement.
std::filesystem::path filled_database() {
  char folder_template[] = "/tmp/rebote-board-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(folder_template);
  const auto path = folder / "board.sqlite";
  { SqlStore store(open_sqlite_database(path.string())); }
  auto database = open_sqlite_database(path.string());
  database->with_connection([](SqlConnection& connection) {
    connection.run_script(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(ENTRIES) +
        ") INSERT INTO games (fingerprint, name, score, phases, lives, assisted, live, game_ticks, game_version, "
        "submitted_at, replay) SELECT 'f' || i, 'NAME', 5 * ((i * 7919) % 6554), 1, 0, i % 7 = 0, 0, 2730, 'v', 0, "
        "'# replay' FROM n");
    connection.run_script(
        "INSERT INTO score_counts (assisted, score, games) SELECT assisted, score, COUNT(*) FROM games "
        "GROUP BY assisted, score");
  });
  return path;
}

struct Filled {
  Filled() : path(filled_database()), store(open_sqlite_database(path.string())) {}
  ~Filled() { std::filesystem::remove_all(path.parent_path()); }
  std::filesystem::path path;
  SqlStore store;
};

Filled& filled() {
  static Filled once;
  return once;
}

void BM_RankOfTheLowestEntry(benchmark::State& state) {
  auto& store = filled().store;
  const auto lowest = store.top(false, ENTRIES).back().id;
  for (auto _ : state) benchmark::DoNotOptimize(store.rank(lowest));
}
BENCHMARK(BM_RankOfTheLowestEntry)->Unit(benchmark::kMillisecond);

// The rank as the previous build counted it (every game of the category looked at), for comparison.
void BM_RankOfTheLowestEntryAsBefore(benchmark::State& state) {
  auto& store = filled().store;
  const auto lowest = store.top(false, ENTRIES).back().id;
  auto database = open_sqlite_database(filled().path.string());
  for (auto _ : state)
    database->with_connection([&](SqlConnection& connection) {
      benchmark::DoNotOptimize(connection.query(
          "SELECT 1 + (SELECT COUNT(*) FROM games o WHERE o.assisted = g.assisted AND o.removed = 0 "
          "AND (o.score > g.score OR (o.score = g.score AND o.id < g.id))) FROM games g "
          "WHERE g.id = $1 AND g.removed = 0",
          {SqlParam(lowest)}));
    });
}
BENCHMARK(BM_RankOfTheLowestEntryAsBefore)->Unit(benchmark::kMillisecond);

void BM_RankOfAMiddleEntry(benchmark::State& state) {
  auto& store = filled().store;
  const auto middle = store.top(false, ENTRIES / 2).back().id;
  for (auto _ : state) benchmark::DoNotOptimize(store.rank(middle));
}
BENCHMARK(BM_RankOfAMiddleEntry)->Unit(benchmark::kMillisecond);

void BM_TopFiftyFromMemory(benchmark::State& state) {
  BoardSettings settings;
  settings.top_refresh = std::chrono::milliseconds(0);
  Board board(filled().store, settings, [] { return int64_t{0}; });
  for (auto _ : state) benchmark::DoNotOptimize(board.top("unassisted", ""));
}
BENCHMARK(BM_TopFiftyFromMemory)->Unit(benchmark::kMicrosecond);

void BM_TopFiftyFromTheDatabase(benchmark::State& state) {
  auto& store = filled().store;
  for (auto _ : state) benchmark::DoNotOptimize(store.top(false, 50));
}
BENCHMARK(BM_TopFiftyFromTheDatabase)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rebote::board
