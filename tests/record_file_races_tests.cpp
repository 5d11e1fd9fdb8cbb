// The records file under saves killed at random moments and runs that save at the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "adapters/record_file.h"
#include "headless_run.h"

namespace rebote {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// A figure the suite keeps small; set the variable for the long run by hand.
int count_from(const char* variable, int fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Writes a table of the given entries.
void write_table(const fs::path& records, const std::vector<RecordEntry>& entries) {
  RecordTable table;
  for (const RecordEntry& entry : entries) table.insert(entry.score, entry.name);
  std::ofstream(records) << format_records(table);
}

// The table the file holds; a failure when it holds none.
RecordTable table_in(const fs::path& records) {
  RecordText read;
  std::string problem;
  if (!parse_records(testing::read_text_file(records), read, problem)) ADD_FAILURE() << records << ": " << problem;
  return read.table;
}

bool holds_name(const RecordTable& table, const std::string& name) {
  return std::find(table.RECORD_NAME.begin() + 1, table.RECORD_NAME.end(), name) != table.RECORD_NAME.end();
}

// Saves records as fast as it can, each one a point above the best, until it is killed.
[[noreturn]] void save_until_killed(const fs::path& records) {
  std::ostringstream reports;
  for (;;) {
    RecordFile file(records, reports);
    RecordTable table;
    file.load(table);
    table.insert(static_cast<int16_t>(std::min<int>(table.RECORD_SCORE[1] + 1, INT16_MAX)), "K");
    if (!file.save(table)) ::_exit(1);
  }
}

TEST(RecordFileRaces, SavesKilledAtRandomMomentsLeaveAWholeTableAndNothingElse) {
  ScratchFolder folder;
  const fs::path records = folder.file("records");
  write_table(records, {{100, "ANA"}});
  std::mt19937 random(11);
  std::uniform_int_distribution<int> pause_microseconds(0, 4000);
  const int kills = count_from("REBOTE_RECORD_KILLS", 300);
  int leftovers = 0;
  int16_t best = 0;
  for (int kill = 0; kill < kills; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_until_killed(records);
    std::this_thread::sleep_for(std::chrono::microseconds(pause_microseconds(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed on its own after " << kill << " kills";
    const RecordTable now = table_in(records);
    ASSERT_FALSE(HasFailure()) << "after kill " << kill;
    ASSERT_GE(now.RECORD_SCORE[1], best) << "a save that was made is never undone";
    best = now.RECORD_SCORE[1];
    leftovers += names_in(folder.path()).size() > 1 ? 1 : 0;
    ASSERT_LE(names_in(folder.path()).size(), 2u) << "at most the one temporary file of the save just killed";
  }
  std::ostringstream reports;
  RecordFile file(records, reports);
  RecordTable table;
  EXPECT_TRUE(file.load(table));
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"records"}) << "the next run cleans up";
  EXPECT_EQ(reports.str(), "");
  std::printf("%d kills, %d of them left a temporary file for the next run to remove\n", kills, leftovers);
}

// A save waits for the lock, and then takes in what another run wrote
// meanwhile, although that run replaced the file the save first opened.
TEST(RecordFileRaces, ASaveWaitsForTheLockAndTakesInWhatWasWrittenMeanwhile) {
  ScratchFolder folder;
  const fs::path records = folder.file("records");
  write_table(records, {{3000, "ANA"}});
  const int held = ::open(records.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(held);  // the lock is the parent's, as another run's would be
    std::ostringstream reports;
    RecordFile file(records, reports);
    RecordTable mine;
    file.load(mine);
    mine.insert(900, "HIJO");
    ::_exit(file.save(mine) && reports.str().empty() ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  write_table(folder.file("other"), {{3000, "ANA"}, {2000, "OTRA"}});
  fs::rename(folder.file("other"), records);
  ::close(held);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(table_in(records).RECORD_NAME, (std::array<std::string, 7>{"", "ANA", "OTRA", "HIJO", "", "", ""}));
}

// Each child loads the table, waits for the start, then adds its record; the
// two children of a pair share one file.
TEST(RecordFileRaces, PairsOfRunsSavingAtOnceKeepEveryRecord) {
  ScratchFolder folder;
  const int pairs = count_from("REBOTE_RECORD_PAIRS", 20);
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int pair = 0; pair < pairs; ++pair) {
    for (int side = 0; side < 2; ++side) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child != 0) {
        children.push_back(child);
        continue;
      }
      ::close(start[1]);
      std::ostringstream reports;
      RecordFile file(folder.file("records" + std::to_string(pair)), reports);
      RecordTable table;
      file.load(table);
      char go = 0;
      while (::read(start[0], &go, 1) < 0 && errno == EINTR) {
      }
      table.insert(static_cast<int16_t>(1000 + side), "SIDE" + std::to_string(side));
      ::_exit(file.save(table) && reports.str().empty() ? 0 : 1);
    }
  }
  ::close(start[0]);
  ::close(start[1]);  // every child starts now
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int pair = 0; pair < pairs; ++pair) {
    const RecordTable table = table_in(folder.file("records" + std::to_string(pair)));
    EXPECT_TRUE(holds_name(table, "SIDE0") && holds_name(table, "SIDE1")) << "pair " << pair;
  }
}

// The same through the game: both runs read the table at start and make a record at the end.
TEST(RecordFileRaces, PairsOfHeadlessRunsAtOnceKeepEveryRecord) {
  ScratchFolder folder;
  const int pairs = count_from("REBOTE_RECORD_PAIRS", 20);
  const std::string command =
      "for pair in $(seq " + std::to_string(pairs) + "); do for name in ANA BEA; do sed \"s/NAME/$name/\" won.txt > " +
      "$pair$name.txt; " +
      testing::rebote_command("--headless --ticks 400 --records rec$pair --script $pair$name.txt") +
      " >/dev/null 2>>err.txt & done; done; wait";
  std::ofstream(folder.file("won.txt")) << "130 tap 1\n150 down ctrl\n150 down kpminus\n290 up ctrl\n"
                                           "290 up kpminus\n300 tap space\n320 type NAME\n330 tap enter\n"
                                           "340 tap space\n";
  ASSERT_EQ(testing::run_in(folder, command), 0);
  EXPECT_EQ(testing::read_text_file(folder.file("err.txt")), "");
  for (int pair = 1; pair <= pairs; ++pair) {
    const RecordTable table = table_in(folder.file("rec" + std::to_string(pair)));
    EXPECT_TRUE(holds_name(table, "ANA") && holds_name(table, "BEA")) << "pair " << pair;
  }
}

}  // namespace
}  // namespace rebote
