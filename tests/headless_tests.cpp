// The whole program through the headless host: the menu, its keys, errors, determinism, how a run ends, stop
// signals and outputs that fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "headless_run.h"
#include "host/headless/headless_host.h"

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
    EXPECT_GT(testing::read_text_file(folder.file("w.wav")).size(), testing::WAV_HEADER_BYTES);
    EXPECT_TRUE(testing::finished_wav(folder.file("w.wav"))) << "the header was finished";
    EXPECT_NE(testing::read_text_file(folder.file("t.json")).find("MAIN_MENU"), std::string::npos);
  }
}

using testing::finished_wav;
using testing::HANG_GUARD;
using testing::read_text_file;
using testing::run_in_bash;
using testing::SHELL_SIGNAL_BASE;
using testing::spawn_rebote;
using testing::wait_for;
using namespace std::chrono_literals;

TEST(HeadlessEnd, RunWithoutTicksEndsByItselfLongAfterItsScript) {
  ScratchFolder folder;
  // The records screen waits for a key that never comes; the last thing planned is the text at tick 1000.
  const HeadlessRun run = run_headless(folder, "--text 1000", "130 tap 4\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("the run ends at tick " + std::to_string(1000 + IDLE_END_TICKS) + ": its script was done"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("tick 1000 mode"), std::string::npos);
  const HeadlessRun without_script = run_headless(folder, "--text 10", "");
  EXPECT_EQ(without_script.status, 0) << without_script.err;
  EXPECT_NE(without_script.err.find(": it has no script and no key came"), std::string::npos) << without_script.err;
}

TEST(HeadlessSignals, HangUpAndBrokenPipeEndTheRunWithItsOutputsFinished) {
  for (const int signal_number : {SIGHUP, SIGPIPE}) {
    ScratchFolder folder;
    const pid_t game = spawn_rebote(folder, {"--wav", "w.wav", "--trace", "t.json"});
    std::this_thread::sleep_for(500ms);
    ::kill(game, signal_number);
    EXPECT_EQ(wait_for(game), SHELL_SIGNAL_BASE + signal_number) << strsignal(signal_number);
    EXPECT_TRUE(finished_wav(folder.file("w.wav")));
    EXPECT_NE(read_text_file(folder.file("t.json")).find("MAIN_MENU"), std::string::npos);
  }
}

TEST(HeadlessSignals, LongSilenceInTheWavIsWrittenAsItComes) {
  ScratchFolder folder;
  // The records screen is silent; hours of virtual time pass each real second.
  std::ofstream(folder.file("keys.txt")) << "130 tap 4\n";
  const pid_t game = spawn_rebote(folder, {"--ticks", "100000000", "--wav", "w.wav", "--script", "keys.txt"});
  std::this_thread::sleep_for(300ms);
  const auto asked = std::chrono::steady_clock::now();
  ::kill(game, SIGTERM);
  EXPECT_EQ(wait_for(game), SHELL_SIGNAL_BASE + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, HANG_GUARD);
  EXPECT_TRUE(finished_wav(folder.file("w.wav")));
}

TEST(HeadlessSignals, StopDuringABlockingOpenIsNoFileError) {
  struct Case {
    const char* fifo;  // waits in its open for a writer or a reader
    std::vector<std::string> args;
    bool wav_written;
    bool writer_held;  // the test holds the FIFO open: the open goes through and the read waits instead
  };
  // PINCHA.BIN is looked for in the current folder first.
  const Case cases[] = {
      {"PINCHA.BIN", {"--wav", "w.wav"}, true, false},
      {"t.json", {"--trace", "t.json", "--wav", "w.wav"}, false, false},
      {"keys", {"--script", "keys", "--ticks", "100", "--wav", "w.wav"}, false, false},
      {"keys", {"--script", "keys", "--ticks", "100", "--wav", "w.wav"}, false, true},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    std::filesystem::copy_file(std::string(REBOTE_BUILD_DIR) + "/TECLAINT.BIN", folder.file("TECLAINT.BIN"));
    ASSERT_EQ(::mkfifo(folder.file(c.fifo).c_str(), 0600), 0);
    const int held = c.writer_held ? ::open(folder.file(c.fifo).c_str(), O_RDWR) : -1;
    const pid_t game = spawn_rebote(folder, c.args);
    std::this_thread::sleep_for(500ms);
    ::kill(game, SIGTERM);
    EXPECT_EQ(wait_for(game), SHELL_SIGNAL_BASE + SIGTERM) << c.fifo;
    const std::string err = read_text_file(folder.file("err.txt"));
    EXPECT_EQ(err, "") << c.fifo;
    if (c.wav_written) {
      EXPECT_TRUE(finished_wav(folder.file("w.wav")));
    }
    if (held >= 0) ::close(held);
  }
}

TEST(HeadlessOutputs, ReaderOfTheTextGoneEndsTheRunAsBrokenPipe) {
  ScratchFolder folder;
  // A pipe nobody reads from: the first text written meets EPIPE.
  int ends[2] = {};
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const pid_t game = spawn_rebote(folder, {"--text", "10", "--ticks", "300", "--wav", "w.wav"}, ends[1]);
  ::close(ends[1]);
  EXPECT_EQ(wait_for(game), SHELL_SIGNAL_BASE + SIGPIPE);
  EXPECT_TRUE(finished_wav(folder.file("w.wav")));
  EXPECT_EQ(read_text_file(folder.file("err.txt")), "");

  // `| head -1` takes its line and goes before the run has anything more to write.
  EXPECT_EQ(run_in_bash(folder, testing::rebote_command("--headless --text 10 --wav w.wav") +
                                    " | head -1 >/dev/null; exit ${PIPESTATUS[0]}"),
            SHELL_SIGNAL_BASE + SIGPIPE);
  EXPECT_TRUE(finished_wav(folder.file("w.wav")));
}

TEST(HeadlessOutputs, FailedWritesEndWithStatus1AndTheReason) {
  ScratchFolder folder;
  std::string texts;
  for (int tick = 150; tick <= 190; tick += 10) texts += " --text " + std::to_string(tick);
  struct Case {
    std::string command;  // run by bash in the folder; XFSZ ignored, so a write past `ulimit -f` fails with EFBIG
    std::string message;
  };
  const std::string game = "trap \"\" XFSZ; " + testing::rebote_command("--headless --ticks 200");
  const Case cases[] = {
      {game + texts + " >&-", "cannot write standard output: Bad file descriptor"},
      {game + texts + " 1<out.txt", "cannot write standard output: Bad file descriptor"},
      {"ulimit -f 1; " + game + texts + " >out.txt", "cannot write standard output: File too large"},
      {"ulimit -f 4; " + game + " --trace t.json --ticks 4000 --script keys.txt",
       "cannot write t.json: File too large"},
      {"ulimit -f 4; " + game + " --audio-log a.txt --ticks 4000", "cannot write a.txt: File too large"},
  };
  std::ofstream(folder.file("keys.txt")) << "130 tap 1\n";  // a game: a trace line for every frame
  std::ofstream(folder.file("out.txt")) << "";
  for (const Case& c : cases) {
    EXPECT_EQ(run_in_bash(folder, c.command + " 2>err.txt"), 1) << c.command;
    EXPECT_NE(read_text_file(folder.file("err.txt")).find("rebote: " + c.message), std::string::npos)
        << c.command << ": " << read_text_file(folder.file("err.txt"));
  }
}

}  // namespace
}  // namespace rebote

namespace rebote {
namespace {

using testing::ScratchFolder;

// Of two stop signals, the first is the one the run ends by.
TEST(HeadlessSignals, TheFirstOfTwoSignalsIsTheOneReported) {
  ScratchFolder folder;
  const pid_t game = spawn_rebote(folder, {"--wav", "w.wav", "--trace", "t.json"});
  std::this_thread::sleep_for(500ms);
  ::kill(game, SIGHUP);
  ::kill(game, SIGTERM);
  EXPECT_EQ(wait_for(game), SHELL_SIGNAL_BASE + SIGHUP);
}

}  // namespace
}  // namespace rebote
