// The records file under saves killed at random moments and runs that save at the same time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "headless_run.h"
#include "io/record_file.h"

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
  RecordTable start;
  start.insert(100, "ANA");
  std::ofstream(records) << format_records(start);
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
    RecordText read;
    std::string problem;
    ASSERT_TRUE(parse_records(testing::read_text_file(records), read, problem)) << problem << " after kill " << kill;
    ASSERT_GE(read.table.RECORD_SCORE[1], best) << "a save that was made is never undone";
    best = read.table.RECORD_SCORE[1];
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
    RecordText read;
    std::string problem;
    ASSERT_TRUE(parse_records(testing::read_text_file(folder.file("records" + std::to_string(pair))), read, problem))
        << problem;
    EXPECT_TRUE(holds_name(read.table, "SIDE0") && holds_name(read.table, "SIDE1")) << "pair " << pair;
  }
}

// The same through the game: both runs read the table at start and make a record at the end.
TEST(RecordFileRaces, PairsOfHeadlessRunsAtOnceKeepEveryRecord) {
  ScratchFolder folder;
  const int pairs = count_from("REBOTE_RECORD_PAIRS", 20);
  std::string command = "cd '" + folder.path().string() + "' && for pair in $(seq " + std::to_string(pairs) +
                        "); do for name in ANA BEA; do sed \"s/NAME/$name/\" won.txt > $pair$name.txt; '" REBOTE_EXE
                        "' --headless --ticks 400 --records rec$pair --script $pair$name.txt >/dev/null 2>>err.txt & "
                        "done; done; wait";
  std::ofstream(folder.file("won.txt")) << "130 tap 1\n150 down ctrl\n150 down kpminus\n290 up ctrl\n"
                                           "290 up kpminus\n300 tap space\n320 type NAME\n330 tap enter\n"
                                           "340 tap space\n";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(testing::read_text_file(folder.file("err.txt")), "");
  for (int pair = 1; pair <= pairs; ++pair) {
    RecordText read;
    std::string problem;
    ASSERT_TRUE(parse_records(testing::read_text_file(folder.file("rec" + std::to_string(pair))), read, problem))
        << problem;
    EXPECT_TRUE(holds_name(read.table, "ANA") && holds_name(read.table, "BEA")) << "pair " << pair;
  }
}

}  // namespace
}  // namespace rebote
