// The high scores kept between runs: the file's form, damaged files, and two runs in a row.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "headless_run.h"
#include "io/record_file.h"

namespace rebote {
namespace {

using testing::ScratchFolder;

RecordTable sample_table() {
  RecordTable table;
  table.insert(5500, "ANA");
  table.insert(1200, "LUIS PE");
  table.insert(1200, "");
  return table;
}

TEST(RecordFile, RoundTripKeepsScoresNamesAndOrder) {
  RecordTable read;
  std::string problem;
  ASSERT_TRUE(parse_records(format_records(sample_table()), read, problem)) << problem;
  EXPECT_EQ(read.RECORD_SCORE, sample_table().RECORD_SCORE);
  EXPECT_EQ(read.RECORD_NAME, sample_table().RECORD_NAME);
}

TEST(RecordFile, DamagedFilesAreRefusedAndLeaveTheTableAlone) {
  const std::string good_rest = "0 \n0 \n0 \n0 \n0 \n";
  const std::string cases[] = {
      "",
      "rebote-records 2\n5 A\n" + good_rest,
      "rebote-records 1\n5 A\n0 \n0 \n0 \n0 \n",
      "rebote-records 1\n40000 A\n" + good_rest,
      "rebote-records 1\n-5 A\n" + good_rest,
      "rebote-records 1\n5 NINECHARS\n" + good_rest,
      "rebote-records 1\n5 A\tB\n" + good_rest,
      "rebote-records 1\n5 A\n9 B\n0 \n0 \n0 \n0 \n",
      "rebote-records 1\n5 A\n" + good_rest + "0 \n",
      "rebote-records 1\nx A\n" + good_rest,
  };
  for (const std::string& text : cases) {
    RecordTable table = sample_table();
    std::string problem;
    EXPECT_FALSE(parse_records(text, table, problem)) << text;
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(table.RECORD_SCORE, sample_table().RECORD_SCORE) << text;
  }
}

TEST(RecordFile, SaveIsAtomicAndLoadReportsDamage) {
  ScratchFolder folder;
  std::ostringstream reports;
  const RecordFile file(folder.file("records.txt"), reports);
  RecordTable table;
  EXPECT_FALSE(file.load(table)) << "a missing file is an empty table";
  EXPECT_EQ(reports.str(), "");
  ASSERT_TRUE(file.save(sample_table()));
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";
  ASSERT_TRUE(file.load(table));
  EXPECT_EQ(table.RECORD_NAME[1], "ANA");
  std::ofstream(folder.file("records.txt")) << "garbage\n";
  RecordTable untouched;
  EXPECT_FALSE(file.load(untouched));
  EXPECT_NE(reports.str().find("is damaged"), std::string::npos);
  EXPECT_EQ(untouched.RECORD_SCORE[1], 0);
  const RecordFile nowhere(folder.file("no/such/folder/records.txt"), reports);
  EXPECT_FALSE(nowhere.save(table));
  EXPECT_NE(reports.str().find("cannot save"), std::string::npos);
}

TEST(RecordFile, ARecordOfOneRunShowsInTheNextRunsTable) {
  ScratchFolder folder;
  // Clear all six phases with Ctrl and keypad minus, then give the name.
  const std::string won = "130 tap 1\n150 down ctrl\n150 down kpminus\n290 up ctrl\n290 up kpminus\n"
                          "300 tap space\n320 type ANA\n330 tap enter\n340 tap space\n";
  const auto first = testing::run_headless(folder, "--ticks 400 --records rec.txt", won);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(testing::read_text_file(folder.file("rec.txt")).substr(0, 26), "rebote-records 1\n5500 ANA\n");
  const auto second = testing::run_headless(folder, "--ticks 160 --text 150 --records rec.txt", "130 tap 4\n");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(testing::text_rows(second.out)[10], "           1 - ANA       5500");
  // Without --records nothing is written.
  ScratchFolder other;
  testing::run_headless(other, "--ticks 400", won);
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(other.path())) written.insert(entry.path().filename());
  EXPECT_EQ(written, (std::set<std::string>{"script.txt", "stderr.txt", "stdout.txt"}));
}

}  // namespace
}  // namespace rebote
