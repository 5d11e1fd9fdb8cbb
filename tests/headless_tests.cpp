// The whole program through the headless host: the menu, its keys, errors and determinism.
#include <gtest/gtest.h>

#include "headless_run.h"

namespace rebote {
namespace {

using testing::HeadlessRun;
using testing::run_headless;
using testing::ScratchFolder;
using testing::text_rows;

constexpr const char* MENU_TICK = "120";  // the title animation is over

TEST(HeadlessMenu, ShowsTheFiveOptionsAtColumnSix) {
  ScratchFolder folder;
  const HeadlessRun run = run_headless(folder, std::string("--ticks 130 --text ") + MENU_TICK);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), std::string("tick ") + MENU_TICK + " mode 1 width 40");
  const auto rows = text_rows(run.out);
  ASSERT_EQ(rows.size(), 25u);
  const char* options[] = {"1-JUGAR", "2-REDEFINIR", "3-INSTRUCCIONES", "4-RECORDS", "5-TERMINAR"};
  for (int i = 0; i < 5; ++i) {
    const std::string& row = rows[static_cast<size_t>(12 + 2 * i)];
    EXPECT_EQ(row.substr(0, 5), "     ") << row;
    EXPECT_EQ(row.substr(5, std::string(options[i]).size()), options[i]);
  }
}

TEST(HeadlessMenu, EscAndFiveEndTheProgramInTextMode) {
  for (const char* key : {"esc", "5"}) {
    ScratchFolder folder;
    const HeadlessRun run = run_headless(folder, "--text 200 --trace trace.json", std::string("130 tap ") + key + "\n");
    const std::string trace = testing::read_text_file(folder.file("trace.json"));
    EXPECT_NE(trace.find("{\"tick\":130,\"screen\":\"TERMINAR\"}"), std::string::npos) << trace;
    // The text asked for at tick 200 cannot be written: the run says so.
    EXPECT_EQ(run.out, "") << "the run ended before tick 200";
    EXPECT_EQ(run.status, 0) << key;
    EXPECT_NE(run.err.find("rebote: the program ended at tick 140, before --text 200: not written"), std::string::npos)
        << run.err;
  }
}

TEST(HeadlessMenu, LowestHeldKeyDecidesAndOtherKeysOnlyClick) {
  ScratchFolder folder;
  // A held keypad digit (scan code 75) only clicks; then Esc and 1 together: Esc wins.
  const HeadlessRun run = run_headless(folder, "--trace trace.json --audio-log audio.txt",
                                       "130 down sc75\n140 up sc75\n150 down 1\n150 down esc\n");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string trace = testing::read_text_file(folder.file("trace.json"));
  EXPECT_EQ(trace.find("JUGAR"), std::string::npos);
  EXPECT_NE(trace.find("TERMINAR"), std::string::npos);
  const std::string audio = testing::read_text_file(folder.file("audio.txt"));
  EXPECT_NE(audio.find(" 1325 3 0\n"), std::string::npos) << "900 Hz clicks for the held key";
}

TEST(HeadlessMenu, TwoIdenticalRunsGiveIdenticalOutputs) {
  const std::string script = "130 tap 2\n200 tap 1\n400 tap esc\n";
  std::string first[4];
  for (int attempt = 0; attempt < 2; ++attempt) {
    ScratchFolder folder;
    const HeadlessRun run = run_headless(
        folder, "--ticks 600 --text 150 --text 300 --screenshot 150:s.png --trace t.json --audio-log a.txt --wav w.wav",
        script);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string outputs[4] = {
        run.out, testing::read_text_file(folder.file("s.png")) + testing::read_text_file(folder.file("t.json")),
        testing::read_text_file(folder.file("a.txt")), testing::read_text_file(folder.file("w.wav"))};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FALSE(outputs[i].empty()) << i;
      if (attempt == 0)
        first[i] = outputs[i];
      else
        EXPECT_EQ(first[i], outputs[i]) << "output " << i << " differs";
    }
  }
}

TEST(HeadlessErrors, MissingDataFileIsError53WithStatus1) {
  ScratchFolder folder;
  // A copy of the executable with only one of its two data files beside it.
  const std::string command = "cp '" REBOTE_EXE "' rebote && cp '" + std::string(REBOTE_BUILD_DIR) +
                              "/TECLAINT.BIN' . && ./rebote --headless --ticks 5 > out.txt 2> err.txt";
  EXPECT_EQ(testing::run_in(folder, command), 1);
  const std::string err = testing::read_text_file(folder.file("err.txt"));
  EXPECT_EQ(err.substr(0, 22), "\nError 53  at pgm-ctr:") << err;
  EXPECT_NE(err.find("PINCHA.BIN"), std::string::npos);
}

TEST(HeadlessErrors, BadCommandLinesAndScriptsAreStatus2) {
  ScratchFolder folder;
  struct Case {
    const char* args;
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"--ticks x", "", "--ticks"},
      {"--screenshot 5", "", "--screenshot"},
      {"--bogus", "", "unknown option"},
      {"", "10 tap esc\n\n# fine\n12 hop esc\n", "script.txt:4:"},
      {"", "10 tap nokey\n", "script.txt:1: unknown key"},
      {"", "ten tap esc\n", "script.txt:1: bad tick"},
      {"", "10 tap sc128\n", "script.txt:1:"},
      {"--script nonexistent.txt", "", "cannot read script"},
  };
  for (const Case& c : cases) {
    const HeadlessRun run = run_headless(folder, c.args, c.script);
    EXPECT_EQ(run.status, 2) << c.args << c.script;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(HeadlessMenu, TypedKeysBeforeTheStartNeverReachTheMenu) {
  ScratchFolder folder;
  // Keys typed at tick 0 go to the type-ahead buffer, which start-up empties.
  const HeadlessRun run = run_headless(folder, "--ticks 150 --trace t.json", "0 type 1\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing::read_text_file(folder.file("t.json")).find("JUGAR"), std::string::npos);
}

}  // namespace
}  // namespace rebote

namespace rebote {
namespace {

TEST(HeadlessSignals, TerminationEndsTheRunWithItsOutputsFinished) {
  for (const char* signal_name : {"TERM", "INT"}) {
    ScratchFolder folder;
    // Without a script the menu waits an hour of virtual time, seconds of real time; the signal comes first.
    const std::string command = "(" + testing::rebote_command("--headless --wav w.wav --trace t.json") +
                                " & pid=$!; sleep 0.5; kill -" + signal_name +
                                " $pid; wait $pid; echo $? > status.txt)";
    ASSERT_EQ(testing::run_in(folder, command), 0);
    const int status = std::stoi(testing::read_text_file(folder.file("status.txt")));
    EXPECT_EQ(status, std::string(signal_name) == "TERM" ? 143 : 130);
    const std::string wav = testing::read_text_file(folder.file("w.wav"));
    ASSERT_GT(wav.size(), 44u);
    const uint32_t data_bytes = static_cast<uint8_t>(wav[40]) | static_cast<uint8_t>(wav[41]) << 8 |
                                static_cast<uint8_t>(wav[42]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(wav[43])) << 24;
    EXPECT_EQ(data_bytes, wav.size() - 44) << "the header was finished";
    EXPECT_NE(testing::read_text_file(folder.file("t.json")).find("MAIN_MENU"), std::string::npos);
  }
}

}  // namespace
}  // namespace rebote
