// The high scores kept between runs: the file's form, what counts as a table, merging, and runs in a row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "adapters/record_file.h"
#include "headless_run.h"

namespace rebote {
namespace {

using testing::ScratchFolder;

// Checks the high-score file at three levels: its text formatted and parsed in memory, RecordFile
// objects loading and saving in a scratch folder, and whole headless runs given --records. The
// in-memory tests start from one small table and compare scores and names with it. The failure
// tests mount a tiny file system, fill it, and then look at the exit status, the message and the
// names left in the folder. They skip themselves where mounting is not allowed, so a pass there
// says nothing about a full disk.
RecordTable sample_table() {
  RecordTable table;
  table.insert(5500, "ANA");
  table.insert(1200, "LUIS PE");
  table.insert(1200, "");
  return table;
}

void expect_same(const RecordTable& a, const RecordTable& b) {
  EXPECT_EQ(a.RECORD_SCORE, b.RECORD_SCORE);
  EXPECT_EQ(a.RECORD_NAME, b.RECORD_NAME);
}

// Formats, parses and formats again for both line ends, so the line end read from a file has to be
// carried in RecordText and handed back for the text to come out equal.
TEST(RecordFile, RoundTripKeepsScoresNamesOrderAndLineEnds) {
  for (const LineEnd line_end : {LineEnd::Lf, LineEnd::CrLf}) {
    const std::string text = format_records(sample_table(), line_end);
    RecordText read;
    std::string problem;
    ASSERT_TRUE(parse_records(text, read, problem)) << problem;
    expect_same(read.table, sample_table());
    EXPECT_EQ(read.line_end, line_end);
    EXPECT_EQ(format_records(read.table, read.line_end), text) << "a save writes back what was read";
  }
  // The 28 characters are the first line, 16 plus its two end characters, and the best entry, 8
  // plus two.
  EXPECT_EQ(format_records(sample_table(), LineEnd::CrLf).substr(0, 28), "rebote-records 1\r\n5500 ANA\r\n");
}

TEST(RecordFile, OnlyAWholeTableInItsOwnFormIsATable) {
  const std::string good = format_records(sample_table());
  // Five empty entries, which with the one entry written before them make the six a table needs.
  // The space after the score stays even when the name is empty; a bare "5" is refused below.
  const std::string good_rest = "0 \n0 \n0 \n0 \n0 \n";
  // Each text breaks the form in some way: five or seven entries, a score past the 16-bit range
  // such as 40000, a second spelling of a number (05, +5, -0), scores that rise, a nine-character
  // name, or mixed line ends. The last three cut a good text short: without its final newline,
  // without its last entry, and just after its first entry, since position 20 lies inside that
  // entry's line.
  const std::string cases[] = {
      "",
      "# notes\nrebote-records 1\n",
      "rebote-records 2\n5 A\n" + good_rest,
      "rebote-records 1\n5 A\n0 \n0 \n0 \n0 \n",
      "rebote-records 1\n40000 A\n" + good_rest,
      "rebote-records 1\n-5 A\n" + good_rest,
      "rebote-records 1\n05 A\n" + good_rest,
      "rebote-records 1\n+5 A\n" + good_rest,
      "rebote-records 1\n5 A\n-0 \n0 \n0 \n0 \n0 \n",
      "rebote-records 1\n5\n" + good_rest,
      "rebote-records 1\n5 NINECHARS\n" + good_rest,
      "rebote-records 1\n5 A\tB\n" + good_rest,
      "rebote-records 1\n5 A\n9 B\n0 \n0 \n0 \n0 \n",
      "rebote-records 1\n5 A\n" + good_rest + "0 \n",
      "rebote-records 1\n5 A\n" + good_rest + "\n",
      "rebote-records 1\nx A\n" + good_rest,
      "rebote-records 1\r\n5 A\n" + good_rest,
      good.substr(0, good.size() - 1),
      good.substr(0, good.size() - 4),
      good.substr(0, good.find('\n', 20) + 1),
  };
  for (const std::string& text : cases) {
    // Starts from a filled table, not an empty one, so a parse that fails halfway and has already
    // changed the caller's table is caught.
    RecordText read{sample_table(), LineEnd::CrLf};
    std::string problem;
    EXPECT_FALSE(parse_records(text, read, problem)) << text;
    EXPECT_FALSE(problem.empty()) << text;
    expect_same(read.table, sample_table());
  }
}

TEST(RecordFile, AddedEntriesAreWhatTheRunPutInTheTable) {
  RecordTable shown = sample_table();
  // Entry 3 has an empty name in the loaded table. The placeholder shown for it must not make it
  // look like a new entry.
  shown.RECORD_NAME[3] = std::string(DEFAULT_RECORD_NAME);  // the table screen names an empty entry
  EXPECT_TRUE(added_entries(shown, sample_table()).empty());
  shown.insert(1200, "ANA");
  shown.insert(9000, "BEA");
  // BEA was inserted last but comes first, as the result follows the table's order and not the
  // order of insertion. ANA's 1200 ties with two older entries, so score alone could not tell it
  // apart.
  const std::vector<RecordEntry> added = added_entries(shown, sample_table());
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].name, "BEA");
  EXPECT_EQ(added[1].score, 1200);
  EXPECT_EQ(added[1].name, "ANA");
}

TEST(RecordFile, ASaveMergesIntoWhatTheFileHoldsNow) {
  ScratchFolder folder;
  std::ostringstream reports;
  // Two objects on one path stand for two runs. Both load before either saves, so second's table
  // never sees UNO and only a merge during save can keep it.
  RecordFile first(folder.file("records"), reports);
  RecordFile second(folder.file("records"), reports);
  RecordTable first_table;
  RecordTable second_table;
  EXPECT_FALSE(first.load(first_table)) << "a missing file is an empty table";
  EXPECT_FALSE(second.load(second_table));
  first_table.insert(300, "UNO");
  ASSERT_TRUE(first.save(first_table));
  second_table.insert(200, "DOS");
  ASSERT_TRUE(second.save(second_table));
  // This table still holds UNO, which is already in the file, and lacks DOS. The save has to add
  // TRES alone, without doubling the one or losing the other.
  first_table.insert(100, "TRES");
  ASSERT_TRUE(first.save(first_table));
  RecordTable read;
  ASSERT_TRUE(RecordFile(folder.file("records"), reports).load(read));
  EXPECT_EQ(read.RECORD_NAME, (std::array<std::string, 7>{"", "UNO", "DOS", "TRES", "", "", ""}));
  EXPECT_EQ(reports.str(), "");
}

TEST(RecordFile, ARecordOfOneRunShowsInTheNextRunsTable) {
  ScratchFolder folder;
  // Clear all six phases with Ctrl and keypad minus, then give the name.
  const std::string won =
      "130 tap 1\n150 down ctrl\n150 down kpminus\n290 up ctrl\n290 up kpminus\n"
      "300 tap space\n320 type ANA\n330 tap enter\n340 tap space\n";
  // The 26 characters compared below are the 17 of the first line with its newline and the 9 of
  // "5500 ANA" with its own.
  const auto first = testing::run_headless(folder, "--ticks 400 --records sub/rec.txt", won);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(testing::read_text_file(folder.file("sub/rec.txt")).substr(0, 26), "rebote-records 1\n5500 ANA\n")
      << "the missing folder is made";
  const auto second = testing::run_headless(folder, "--ticks 160 --text 150 --records sub/rec.txt", "130 tap 4\n");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(testing::text_rows(second.out)[10], "           1 - ANA       5500");
  // Without --records nothing is written.
  ScratchFolder other;
  testing::run_headless(other, "--ticks 400", won);
  std::set<std::string> written;
  // The three names expected below belong to the test's own script and captured output, so a
  // records file written anywhere in the folder's top level would show as a fourth.
  for (const auto& entry : std::filesystem::directory_iterator(other.path())) written.insert(entry.path().filename());
  EXPECT_EQ(written, (std::set<std::string>{"script.txt", "stderr.txt", "stdout.txt"}));
}

TEST(RecordFile, AForeignFileIsReportedOnceAndKeptAsItWas) {
  ScratchFolder folder;
  const std::string notes = "# My notes\nrebote is fun\n";
  std::ofstream(folder.file("notes.txt")) << notes;
  const std::string won =
      "130 tap 1\n150 down ctrl\n150 down kpminus\n290 up ctrl\n290 up kpminus\n"
      "300 tap space\n320 type ANA\n330 tap enter\n340 tap space\n"
      "480 tap 4\n";
  // The extra tap at 480 opens the table, and the screen is taken at 500. Status 0 is expected: a
  // refused file does not fail the run, unlike a save that fails on the disk.
  const auto run = testing::run_headless(folder, "--ticks 510 --text 500 --records notes.txt", won);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testing::read_text_file(folder.file("notes.txt")), notes);
  EXPECT_EQ(run.err,
            "rebote: notes.txt is not a high-score file (it does not start with \"rebote-records 1\"); "
            "this run's scores are kept in memory only\n");
  EXPECT_EQ(testing::text_rows(run.out)[10], "           1 - ANA       5500") << "the run still keeps its record";
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A small file system of its own, mounted inside the test's folder, filled to the last byte.
class FullDisk {
 public:
  // A failed mount is remembered, not reported, so that the test can skip itself.
  explicit FullDisk(const std::filesystem::path& where) : where_(where) {
    std::filesystem::create_directories(where_);
    mounted_ = std::system(("mount -t tmpfs -o size=64k tmpfs '" + where_.string() + "' 2>/dev/null").c_str()) == 0;
  }
  // Unmounts only what was mounted. Tests declare the disk after its ScratchFolder, so it is
  // destroyed first and the folder is no longer in use as a mount point when it goes.
  ~FullDisk() {
    if (mounted_ && std::system(("umount '" + where_.string() + "'").c_str()) != 0) ADD_FAILURE() << "cannot unmount";
  }
  bool mounted() const { return mounted_; }
  void fill() const {
    std::ofstream filler(where_ / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    // The flush after each block forces the write through the stream's buffer, so a full disk ends
    // the loop; a 64k disk has room for at most 16 such blocks.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

TEST(RecordFile, ASaveThatFailsOnTheDiskIsSaidAndFailsTheRun) {
  ScratchFolder folder;
  const FullDisk disk(folder.file("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string empty_table = format_records(RecordTable{});
  // Must come before fill(), which leaves no room for it.
  std::ofstream(folder.file("disk/records")) << empty_table;
  disk.fill();
  const std::string won =
      "130 tap 1\n150 down ctrl\n150 down kpminus\n290 up ctrl\n290 up kpminus\n"
      "300 tap space\n320 type ANA\n330 tap enter\n340 tap space\n";
  const auto run = testing::run_headless(folder, "--ticks 400 --records disk/records", won);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("rebote: cannot save the high scores in disk/records: No space left on device"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(testing::read_text_file(folder.file("disk/records")), empty_table) << "the table stays whole";
  EXPECT_EQ(names_in(folder.file("disk")), (std::set<std::string>{"filler", "records"})) << "no temporary is left";
}

TEST(RecordFile, AFirstSaveThatFailsOnTheDiskLeavesNoFile) {
  ScratchFolder folder;
  const FullDisk disk(folder.file("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  disk.fill();
  std::ostringstream reports;
  RecordFile file(folder.file("disk/records"), reports);
  RecordTable table;
  file.load(table);
  table.insert(500, "ANA");
  // No records file exists yet, so the failed save must also remove whatever it created on the
  // way.
  EXPECT_FALSE(file.save(table));
  EXPECT_TRUE(file.save_failed()) << reports.str();
  EXPECT_EQ(names_in(folder.file("disk")), std::set<std::string>{"filler"}) << "no empty records file, no temporary";
}

// Where the file system has unnamed temporaries, the text is written into one and named only once whole: no
// data is ever written under a visible name of the folder.
TEST(RecordFile, ASaveWritesNoDataUnderAVisibleName) {
  ScratchFolder folder;
  const int probe = ::open(folder.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "this file system has no unnamed temporaries";
  ::close(probe);
  std::ofstream(folder.file("records")) << format_records(RecordTable{});
  // Nonblocking, so the read below returns at once when no event came; got is then -1 and the loop
  // does not run.
  const int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // Added after the first records file is written, so that write is not counted. The mask leaves
  // out creation and renaming, since giving the finished text its name is allowed.
  ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_MODIFY | IN_CLOSE_WRITE), 0);
  std::ostringstream reports;
  RecordFile file(folder.file("records"), reports);
  RecordTable table;
  ASSERT_TRUE(file.load(table));
  table.insert(500, "ANA");
  ASSERT_TRUE(file.save(table)) << reports.str();
  alignas(inotify_event) char events[4096];
  const ssize_t got = ::read(watch, events, sizeof events);
  ::close(watch);
  // The names written to; the unnamed temporary's writes come without one, or as "#INODE".
  std::vector<std::string> written;
  // Events vary in length: each is a fixed header followed by len bytes of name, and at moves on
  // by both.
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    if (event->len > 0 && event->name[0] != '\0' && event->name[0] != '#') written.emplace_back(event->name);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  EXPECT_EQ(written, std::vector<std::string>{});
  // Shows that the save did happen; otherwise an empty list of written names would prove nothing.
  EXPECT_NE(testing::read_text_file(folder.file("records")).find("500 ANA"), std::string::npos);
}

}  // namespace
}  // namespace rebote
