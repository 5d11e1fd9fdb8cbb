// Whole games through the headless executable: keys in, frame lines, screens and status line out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "headless_run.h"

namespace rebote {
namespace {

using testing::HeadlessRun;
using testing::ScratchFolder;
using testing::run_headless;

// Plays games through the executable with scripted keys and checks the trace, the status line and
// the sound log it leaves. SetUp makes a short probe run to learn the tick at which a game begins;
// play() repeats the same opening key, so key times worked out with frame_tick() fall on the
// intended frames. read_trace() turns trace.json into lines in file order, and the tests find a
// screen line and then step to its neighbours: the frame before a loss, or the first frame after a
// phase starts.
constexpr int MENU_KEY_TICK = 130;

// One line of the trace: a screen entered or a game frame.
struct TraceLine {
  std::string text;
  std::string screen;  // empty for a frame line
  // The key is searched with its quotes and colon, so a name that merely ends in it does not
  // match. For "tick" the value starts 4 + 3 = 7 characters on, and strtol stops at the first
  // character that is no digit. A missing key gives -999999, which none of the expected values
  // equals.
  long number(const std::string& key) const {
    const size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? -999999 : std::strtol(text.c_str() + at + key.size() + 3, nullptr, 10);
  }
  // Gives the nested list as text, outer brackets included, such as "[[68,38,2]]". With no "]]"
  // after the key, two characters are taken, which is the "[]" of an empty list. A missing key
  // gives an empty string, not "[]".
  std::string list(const std::string& key) const {
    const size_t at = text.find("\"" + key + "\":");
    const size_t end = text.find("]]", at);
    return at == std::string::npos ? "" : text.substr(at + key.size() + 3, end == std::string::npos ? 2 : end + 2 - at - key.size() - 3);
  }
};

// The order of the file is kept, since the tests rely on index + 1 and index - 1 being the next
// and the previous event. An absent file reads as empty text and gives no lines.
std::vector<TraceLine> read_trace(const ScratchFolder& folder) {
  std::vector<TraceLine> lines;
  std::istringstream in(testing::read_text_file(folder.file("trace.json")));
  std::string text;
  while (std::getline(in, text)) {
    TraceLine line{text, ""};
    const size_t at = text.find("\"screen\":\"");
    // 10 is the length of the searched text, so the name runs from there to the next quote.
    if (at != std::string::npos) line.screen = text.substr(at + 10, text.find('"', at + 10) - at - 10);
    lines.push_back(line);
  }
  return lines;
}

// Index of the first screen line named `name` at or after `from`, or -1.
long find_screen(const std::vector<TraceLine>& lines, const std::string& name, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].screen == name) return static_cast<long>(i);
  }
  return -1;
}

// A game started from the menu; the tick at which it began, read from a first short run.
class GamePlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ScratchFolder probe;
    const HeadlessRun run =
        run_headless(probe, "--ticks 400 --trace trace.json", "130 tap 1\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = read_trace(probe);
    const long jugar = find_screen(lines, "JUGAR");
    ASSERT_GE(jugar, 0);
    // Frame 1 runs at this same tick, which is why frame_tick() subtracts 1: frame 9 is at
    // game_tick + 8.
    game_tick = lines[static_cast<size_t>(jugar)].number("tick");
  }
  // The tick at which frame k of the first game runs.
  long frame_tick(long k) const { return game_tick + k - 1; }
  // The opening key must be the same as in the probe run, or game_tick would not hold for this
  // run.
  HeadlessRun play(const std::string& args, const std::string& keys) {
    return run_headless(folder, args + " --trace trace.json", "130 tap 1\n" + keys);
  }

  // Separate from the probe's folder, and kept until the test ends so that its files can be read
  // after play() returns.
  ScratchFolder folder;
  long game_tick = 0;
};

TEST_F(GamePlay, FirstGameStartsWithTheSameHoleAndTheStatusLine) {
  // The run stops before frame 9, which leaves the eight rows of frames 1 to 8 compared below.
  const HeadlessRun run = play("--ticks " + std::to_string(frame_tick(9)) + " --text " + std::to_string(frame_tick(2)), "");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = read_trace(folder);
  const long start = find_screen(lines, "START_PHASE");
  ASSERT_GE(start, 0);
  const TraceLine& first = lines[static_cast<size_t>(start + 1)];
  EXPECT_EQ(first.number("frame"), 1);
  EXPECT_EQ(first.number("tick"), game_tick);
  EXPECT_EQ(first.number("FASE"), 1);
  EXPECT_EQ(first.number("VIDAS"), 5);
  EXPECT_EQ(first.number("PUNTOS"), 0);
  EXPECT_EQ(first.number("BALL_X"), 38);
  EXPECT_EQ(first.number("BALL_Y"), 146);
  EXPECT_EQ(first.list("holes"), "[[68,38,2]]") << "cut at column 36 of floor 2, moved once";
  EXPECT_EQ(first.list("objects"), "[]");
  std::vector<long> rows;
  for (size_t i = static_cast<size_t>(start + 1); i < lines.size(); ++i) rows.push_back(lines[i].number("BALL_Y"));
  EXPECT_EQ(rows, (std::vector<long>{146, 144, 142, 144, 146, 148, 148, 146})) << "up three frames, down, landing";
  const auto text = testing::text_rows(run.out);
  // Fatal, because the next line indexes the rows.
  ASSERT_EQ(text.size(), 25u);
  EXPECT_EQ(text[0], " VIDAS: 5     FASE: 1     PUNTOS: 00000");
}

TEST_F(GamePlay, HeldJumpScoresFiveAKnockUnderTheFloorCutsAHole) {
  const HeadlessRun run = play("--ticks " + std::to_string(frame_tick(40)) + " --text " + std::to_string(frame_tick(12)),
                               std::to_string(game_tick) + " down space\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = read_trace(folder);
  // One line per frame follows the screen line, so 7 lines on is frame 7 and 10 lines on is frame
  // 10.
  const TraceLine& landing = lines[static_cast<size_t>(find_screen(lines, "START_PHASE") + 7)];
  EXPECT_EQ(landing.number("frame"), 7);
  EXPECT_EQ(landing.number("JUMP_COUNT"), 12);
  EXPECT_EQ(landing.number("PUNTOS"), 5);
  const TraceLine& hit = lines[static_cast<size_t>(find_screen(lines, "START_PHASE") + 10)];
  EXPECT_EQ(hit.number("BALL_Y"), 140) << "floor 4 is unbroken above the ball";
  EXPECT_EQ(hit.number("KNOCKOUT_COUNT"), 9);
  EXPECT_EQ(hit.number("HOLE_COUNT"), 2);
  EXPECT_EQ(testing::text_rows(run.out)[0], " VIDAS: 5     FASE: 1     PUNTOS: 00005");
}

TEST_F(GamePlay, RidingAHoleThroughTheBottomFloorCostsALife) {
  // The starting hole reaches column 38 of the bottom floor in frame 112;
  // moving right with it from then on, the ball drops through.
  const HeadlessRun run = play("--ticks " + std::to_string(frame_tick(200)) + " --audio-log audio.txt",
                               std::to_string(frame_tick(112)) + " down right\n" + std::to_string(frame_tick(125)) +
                                   " up right\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = read_trace(folder);
  const long lose = find_screen(lines, "LOSE_LIFE");
  ASSERT_GT(lose, 0);
  const TraceLine& last = lines[static_cast<size_t>(lose - 1)];
  EXPECT_EQ(last.number("BALL_Y"), 166);
  // The frame before the loss still shows the old count; the life is gone in the first frame after
  // the restart.
  EXPECT_EQ(last.number("VIDAS"), 5);
  const TraceLine& restart = lines[static_cast<size_t>(lose + 1)];
  EXPECT_EQ(restart.screen, "START_PHASE");
  EXPECT_EQ(restart.number("tick") - lines[static_cast<size_t>(lose)].number("tick"), 55) << "five frames of eleven waits";
  const TraceLine& again = lines[static_cast<size_t>(lose + 2)];
  EXPECT_EQ(again.number("VIDAS"), 4);
  EXPECT_EQ(again.number("HOLE_COUNT"), 1);
  // The frame number runs on across a lost life instead of starting again at 1.
  EXPECT_EQ(again.number("frame"), last.number("frame") + 1);
  // The 55 tones of the burst: 1000 Hz to 2000 Hz, eleven times five.
  const std::string audio = testing::read_text_file(folder.file("audio.txt"));
  size_t burst = 0;
  // The leading space and the line end in the pattern keep other numbers that contain 596 from
  // being counted.
  for (size_t at = audio.find(" 596 3 0\n"); at != std::string::npos; at = audio.find(" 596 3 0\n", at + 1)) ++burst;
  EXPECT_EQ(burst, 5u) << "2000 Hz closes each of the five frames";
}

TEST_F(GamePlay, CtrlKeysAddLivesAndClearPhasesUpToTheEnd) {
  // Ctrl stays down to the end of the run, as the later keypad minus presses need it too. Keypad
  // plus is held from frame 10 to 13, three frames, which takes the lives from 5 to 8.
  std::string keys = std::to_string(frame_tick(10)) + " down ctrl\n" + std::to_string(frame_tick(10)) + " down kpplus\n" +
                     std::to_string(frame_tick(13)) + " up kpplus\n";
  for (int phase = 0; phase < 6; ++phase) {
    // The presses come 40 frames apart, at frames 20, 60, 100, 140, 180 and 220, and last one tick
    // each so that one press clears one phase.
    const long at = frame_tick(20) + 40 * phase;
    keys += std::to_string(at) + " down kpminus\n" + std::to_string(at + 1) + " up kpminus\n";
  }
  const HeadlessRun run = play("--ticks " + std::to_string(frame_tick(400)), keys);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = read_trace(folder);
  std::vector<long> objects_per_phase;
  std::vector<long> scores;
  // Searching from i + 1 moves past the phase just handled; without it the same line would be
  // found again.
  for (long i = find_screen(lines, "START_PHASE"); i >= 0; i = find_screen(lines, "START_PHASE", static_cast<size_t>(i + 1))) {
    const TraceLine& next = lines[static_cast<size_t>(i + 1)];
    // After the sixth clearing, START_PHASE is followed directly by another screen with no frame
    // between, and that ends the list of phases.
    if (!next.screen.empty()) break;
    const std::string objects = next.list("objects");
    // Each object opens one bracket and the list itself one more: three brackets mean two objects.
    objects_per_phase.push_back(objects == "[]" ? 0 : static_cast<long>(std::count(objects.begin(), objects.end(), '[')) - 1);
    scores.push_back(next.number("PUNTOS"));
    // The count was pushed just above, so size 1 means the first phase, whose first frame comes
    // before the lives are added in frame 10.
    EXPECT_EQ(next.number("VIDAS"), objects_per_phase.size() == 1 ? 5 : 8);
  }
  // The number of objects is the phase less one, up to four, so phases 5 and 6 both have 4.
  EXPECT_EQ(objects_per_phase, (std::vector<long>{0, 1, 2, 3, 4, 4}));
  EXPECT_EQ(scores, (std::vector<long>{0, 500, 1000, 1500, 2000, 2500}));
  const long won = find_screen(lines, "ENHORABUENA");
  ASSERT_GT(won, 0) << "the sixth phase cleared";
  EXPECT_EQ(lines[static_cast<size_t>(won - 1)].screen, "START_PHASE");
}

TEST_F(GamePlay, AMovingObjectTouchEndsTheLife) {
  const HeadlessRun run = play("--ticks " + std::to_string(frame_tick(1500)),
                               std::to_string(frame_tick(5)) + " down ctrl\n" + std::to_string(frame_tick(5)) +
                                   " tap kpminus\n" + std::to_string(frame_tick(6)) + " up ctrl\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = read_trace(folder);
  const long lose = find_screen(lines, "LOSE_LIFE");
  ASSERT_GT(lose, 0) << "an idle ball in phase 2 is met by object 1";
  const TraceLine& touched = lines[static_cast<size_t>(lose - 1)];
  EXPECT_EQ(touched.number("FASE"), 2);
  EXPECT_EQ(touched.number("OBJECT_HIT"), 1);
  const long ball_x = touched.number("BALL_X");
  const std::string object = touched.list("objects");
  // The position is the second value of the first object, read after the first comma; phase 2 has
  // a single object.
  const long object_x = std::strtol(object.c_str() + object.find(',') + 1, nullptr, 10);
  EXPECT_LE(std::labs(ball_x - object_x), 1) << object;
}

TEST_F(GamePlay, PauseFreezesAndEscEndsTheProgram) {
  const long pause = frame_tick(20);
  // No --ticks here: Esc has to end the run, ten ticks after the key that ends the pause.
  const HeadlessRun run = play("", std::to_string(pause) + " tap f1\n" + std::to_string(pause + 50) + " tap a\n" +
                                       std::to_string(pause + 60) + " tap esc\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = read_trace(folder);
  long frames_in_pause = 0;
  long last_frame = 0;
  long resumed_tick = 0;
  for (const TraceLine& line : lines) {
    // Screen lines and lines without a frame number are passed over; a missing number reads as
    // -999999 and so is below 1.
    if (!line.screen.empty() || line.number("frame") < 1) continue;
    const long tick = line.number("tick");
    // The tick at which F1 is tapped counts as paused, so not even that tick may show a frame.
    if (tick >= pause && tick < pause + 50) ++frames_in_pause;
    if (tick >= pause + 50 && resumed_tick == 0) resumed_tick = tick;
    if (last_frame != 0) {
      // The number must go on by one across the pause as well, so no frame is skipped or counted
      // unseen.
      EXPECT_EQ(line.number("frame"), last_frame + 1);
    }
    last_frame = line.number("frame");
  }
  EXPECT_EQ(frames_in_pause, 0);
  EXPECT_EQ(resumed_tick, pause + 50) << "the next frame runs once a key is pressed";
  EXPECT_EQ(lines.back().screen, "TERMINAR");
  EXPECT_EQ(find_screen(lines, "GAME_END"), -1);
}

TEST_F(GamePlay, LivesStopAtTheLargestNumber) {
  const long start = frame_tick(10);
  // Three frames of the held key gave three lives in the Ctrl test. At that rate 5 reaches 32767
  // after 32762 frames, and the text is taken 32790 ticks on, when further presses have already
  // met the limit.
  const HeadlessRun run = play("--ticks " + std::to_string(start + 32800) + " --text " + std::to_string(start + 32790),
                               std::to_string(start) + " down ctrl\n" + std::to_string(start) + " down kpplus\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testing::text_rows(run.out)[0].substr(0, 14), " VIDAS: 32767 ");
}

TEST_F(GamePlay, TwoIdenticalRunsGiveIdenticalFrameLines) {
  const std::string keys = std::to_string(frame_tick(3)) + " down space\n" + std::to_string(frame_tick(30)) +
                           " down left\n" + std::to_string(frame_tick(90)) + " up left\n";
  std::string first;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A new folder for each attempt, so the second run finds nothing left by the first.
    ScratchFolder own;
    const HeadlessRun run =
        run_headless(own, "--ticks " + std::to_string(frame_tick(600)) + " --trace trace.json", "130 tap 1\n" + keys);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string trace = testing::read_text_file(own.file("trace.json"));
    // Two empty or broken traces would also be equal; the size shows that frames were really
    // written.
    EXPECT_GT(trace.size(), 1000u);
    if (attempt == 0) {
      first = trace;
    } else {
      EXPECT_EQ(trace, first);
    }
  }
}

}  // namespace
}  // namespace rebote
