// One-game replays: their head read and written, the verifier's verdicts on good and bad replays, in threads
// and through rebote --verify, and a replay with its own keys and table played headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "headless_run.h"
#include "host/live/watch_controls.h"
#include "media/script.h"
#include "session/frame_fingerprint.h"
#include "session/json_text.h"
#include "session/replay_file.h"
#include "session/replay_keeper.h"
#include "session/replay_verifier.h"
#include "session/verify_command.h"

namespace rebote {
namespace {

using testing::read_text_file;
using testing::ScratchFolder;

constexpr ControlKeyScans DEFAULT_SCANS = {75, 77, 57, 59};
constexpr ControlKeyScans ZXW_P_SCANS = {44, 45, 17, 25};

std::string fixture_keys(const std::string& name) {
  return read_text_file(std::filesystem::path(REBOTE_SOURCE_DIR) / "tests" / "replays" / name);
}

std::string replay_of(const std::string& keys, const ControlKeyScans& scans = DEFAULT_SCANS,
                      const RecordTable& table = {}) {
  return replay_header_text(scans, table) + keys;
}

// Every whole word `from` of the keys' lines written `to`.
std::string renamed_keys(std::string keys, const std::vector<std::pair<std::string, std::string>>& names) {
  std::istringstream in(keys);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    for (const auto& [from, to] : names) {
      const std::string tail = " " + from;
      if (line.size() > tail.size() && line.ends_with(tail) && line.find(" type ") == std::string::npos) {
        line = line.substr(0, line.size() - from.size()) + to;
      }
    }
    out += line + "\n";
  }
  return out;
}

TEST(ReplayHead, WrittenHeadReadsBackWithItsKeysAndTable) {
  RecordTable table;
  table.insert(900, "A B%C");
  table.insert(500, std::string("\x80\xff", 2));
  table.insert(-3, "");
  const std::string text = replay_of("130 tap 1\n", ZXW_P_SCANS, table);
  ReplayHeader header;
  std::string error;
  ASSERT_TRUE(read_replay_header(text, header, error)) << error;
  EXPECT_TRUE(header.present);
  EXPECT_EQ(header.format, REPLAY_FORMAT);
  EXPECT_EQ(header.game_version, this_game_version());
  EXPECT_EQ(header.keys, ZXW_P_SCANS);
  ASSERT_TRUE(header.table);
  EXPECT_EQ(header.table->RECORD_SCORE, table.RECORD_SCORE);
  EXPECT_EQ(header.table->RECORD_NAME, table.RECORD_NAME);
  ScriptError problem;
  EXPECT_EQ(parse_script(text, problem).size(), 2u);  // the head is comments to the script reader
}

TEST(ReplayHead, AScriptWithoutOneIsNoReplay) {
  ReplayHeader header;
  std::string error;
  EXPECT_TRUE(read_replay_header("# a session\n130 tap 1\n", header, error));
  EXPECT_FALSE(header.present);
}

TEST(ReplayHead, RefusesBrokenHeads) {
  const std::string good = replay_of("");
  const auto with = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    return text.replace(at, from.size(), to);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {with("# replay-format 1\n", ""), "no replay-format line"},
      {with("# replay-format 1\n", "# replay-format 1\n# replay-format 1\n"), "line 3: a second replay-format"},
      {with("# control-keys 75 77 57 59", "# control-keys 75 75 57 59"), "four different scan codes"},
      {with("# control-keys 75 77 57 59", "# control-keys 75 77 57 1"), "four different scan codes"},
      {with("# control-keys 75 77 57 59", "# control-keys 75 77 57"), "four different scan codes"},
      {with("# control-keys 75 77 57 59\n", ""), "no control-keys line"},
      {with("# starting-record 3 0\n", ""), "miss an entry"},
      {with("# starting-record 3 0\n", "# starting-record 2 0\n"), "a second starting-record line"},
      {with("# starting-record 3 0\n", "# starting-record 3 40000\n"), "an entry 1..6, a score and a name"},
      {with("# starting-record 3 0\n", "# starting-record 3 0 AB%4\n"), "a name that cannot be read"},
  };
  for (const auto& [text, expected] : cases) {
    ReplayHeader header;
    std::string error;
    EXPECT_FALSE(read_replay_header(text, header, error)) << expected;
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
}

TEST(Sha256, KnownDigests) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& [input, digest] : cases) {
    Sha256 hash;
    hash.add(input.substr(0, input.size() / 3));
    hash.add(input.substr(input.size() / 3));
    EXPECT_EQ(hash.hex_digest(), digest) << input.size();
  }
}

TEST(JsonText, EscapesQuotesControlsAndEverythingPastAscii) {
  EXPECT_EQ(json_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
  EXPECT_EQ(json_string("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), "\"\\u00e9\\u20ac\\ud83d\\ude00\"");
  EXPECT_EQ(json_string("<\xff>"), "\"<\\ufffd>\"");
}

struct Verdict {
  std::string what;
  std::string replay;
  bool valid;
  std::string reason;  // a part of the reason when not valid
};

std::vector<Verdict> verdict_cases() {
  const std::string game = fixture_keys("unassisted_game.keys");
  const std::string won = fixture_keys("assisted_game.keys");
  std::string other_version = replay_of(game);
  other_version.replace(other_version.find(std::string(this_game_version())), this_game_version().size(), "9.9.9");
  std::string unfinished = won.substr(0, won.find("500 type"));
  return {
      {"unassisted game", replay_of(game), true, ""},
      {"assisted game", replay_of(won), true, ""},
      {"claims in comments are not read", "# score 32000\n# name HACKER\n" + replay_of(game), true, ""},
      {"two games", replay_of(won + "700 tap 1\n"), false, "more than one game"},
      {"junk",
       "\x7f"
       "ELF\x01\x02 not a replay at all\n",
       false, "not a replay"},
      {"junk key line", replay_of("130 tap 1\n140 jump high\n"), false, "line 12:"},
      {"empty", "", false, "not a replay"},
      {"idle in the menu", replay_of(""), false, "outside the game past the limit"},
      {"endless first phase", replay_of("130 tap 1\n"), false, "the game runs past the limit"},
      {"other version", other_version, false, "another version of the game"},
      {"oversized", replay_of(game) + std::string(64 * 1024, '#'), false, "larger than 65536 bytes"},
      {"left with Esc", replay_of("130 tap 1\n200 tap esc\n"), false, "left unfinished"},
      {"ends in the name entry", replay_of(unfinished), false, "outside the game past the limit"},
      {"no game", replay_of("130 tap 5\n"), false, "holds no game"},
  };
}

TEST(ReplayVerifier, GivesTheGameOfAReplayFromItsKeysAlone) {
  const VerifyResult game = verify_replay(replay_of(fixture_keys("unassisted_game.keys")));
  ASSERT_TRUE(game.valid) << game.reason;
  EXPECT_EQ(game.score, 1175);
  EXPECT_EQ(game.name, "RAS");
  EXPECT_EQ(game.phases_cleared, 1);
  EXPECT_EQ(game.lives_left, 0);
  EXPECT_FALSE(game.assisted);
  EXPECT_EQ(game.game_ticks, 2687u);
  EXPECT_NEAR(game.game_seconds, 2687 / 18.2065, 0.01);
  EXPECT_EQ(game.fingerprint.size(), 64u);
  EXPECT_EQ(game.game_version, this_game_version());

  const VerifyResult won = verify_replay(replay_of(fixture_keys("assisted_game.keys")));
  ASSERT_TRUE(won.valid) << won.reason;
  EXPECT_TRUE(won.assisted);
  EXPECT_EQ(won.phases_cleared, 6);
  EXPECT_EQ(won.lives_left, 5);
  EXPECT_EQ(won.name, "PELOTA");
  EXPECT_GT(won.score, 2500);  // the bonus of the last phase is counted
}

TEST(ReplayVerifier, JudgesEveryCase) {
  for (const Verdict& c : verdict_cases()) {
    const VerifyResult result = verify_replay(c.replay);
    EXPECT_EQ(result.valid, c.valid) << c.what << ": " << result.reason;
    if (!c.valid) {
      EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.what << ": " << result.reason;
      EXPECT_EQ(result.score, 0) << c.what;
    }
  }
}

TEST(ReplayVerifier, AnEditedGameIsAnotherGame) {
  const std::string keys = fixture_keys("unassisted_game.keys");
  const VerifyResult game = verify_replay(replay_of(keys));
  // A name typed in its place is the name; a name is kept to eight characters.
  std::string renamed = keys;
  renamed.replace(renamed.find("type RAS"), 8, "type <i>&'ABCDEFGHI");
  const VerifyResult other_name = verify_replay(replay_of(renamed));
  ASSERT_TRUE(other_name.valid) << other_name.reason;
  EXPECT_EQ(other_name.name, "<i>&'ABC");
  EXPECT_EQ(other_name.fingerprint, game.fingerprint);
  EXPECT_NE(verify_result_json(other_name).find("\"name\":\"<i>&'ABC\""), std::string::npos);
  // One jump dropped: another game, with another fingerprint.
  std::string edited = keys;
  const size_t jump = edited.find(" down space\n");
  edited.replace(jump, 11, " down kpminus");
  const VerifyResult changed = verify_replay(replay_of(edited));
  EXPECT_NE(changed.fingerprint, game.fingerprint);
}

TEST(ReplayVerifier, TheSameGameWithOtherKeysHasTheSameFingerprint) {
  const std::string keys = fixture_keys("unassisted_game.keys");
  const std::string moved = renamed_keys(keys, {{"left", "z"}, {"right", "x"}, {"space", "w"}});
  const VerifyResult game = verify_replay(replay_of(keys));
  const VerifyResult redefined = verify_replay(replay_of(moved, ZXW_P_SCANS));
  ASSERT_TRUE(redefined.valid) << redefined.reason;
  EXPECT_EQ(redefined.fingerprint, game.fingerprint);
  EXPECT_EQ(redefined.score, game.score);
  // Played with the default keys, the moved keys do nothing to the ball.
  EXPECT_NE(verify_replay(replay_of(moved)).fingerprint, game.fingerprint);
}

TEST(ReplayVerifier, LimitsAreThoseGiven) {
  VerifyLimits limits;
  limits.max_menu_ticks = 100;
  EXPECT_NE(verify_replay(replay_of(fixture_keys("unassisted_game.keys")), limits).reason.find("100 clock ticks"),
            std::string::npos);
  limits = VerifyLimits{};
  limits.max_game_ticks = 1000;
  EXPECT_NE(verify_replay(replay_of(fixture_keys("unassisted_game.keys")), limits).reason.find("1000 clock ticks"),
            std::string::npos);
  limits = VerifyLimits{};
  limits.max_bytes = 100;
  EXPECT_FALSE(verify_replay(replay_of(fixture_keys("assisted_game.keys")), limits).valid);
}

// Many verifications at once, in threads: each gives what the executable gives for the same file.
TEST(ReplayVerifier, ThreadsGiveWhatTheExecutableGives) {
  const ScratchFolder folder;
  const std::vector<Verdict> cases = verdict_cases();
  std::string command = testing::rebote_command("--verify");
  for (size_t i = 0; i < cases.size(); ++i) {
    std::ofstream(folder.file("case" + std::to_string(i)), std::ios::binary) << cases[i].replay;
    command += " case" + std::to_string(i);
  }
  command += " > verdicts.txt";
  EXPECT_EQ(testing::run_in(folder, command), 1);  // not all valid
  std::istringstream lines(read_text_file(folder.file("verdicts.txt")));
  std::vector<std::string> executable;
  for (std::string line; std::getline(lines, line);) executable.push_back(line);
  ASSERT_EQ(executable.size(), cases.size());

  constexpr int ROUNDS = 3;
  std::vector<std::future<std::string>> runs;
  for (int round = 0; round < ROUNDS; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      runs.push_back(std::async(std::launch::async, [&cases, i] {
        return "{\"file\":\"case" + std::to_string(i) + "\"," +
               verify_result_json(verify_replay(cases[i].replay)).substr(1);
      }));
    }
  }
  for (size_t n = 0; n < runs.size(); ++n)
    EXPECT_EQ(runs[n].get(), executable[n % cases.size()]) << cases[n % cases.size()].what;
}

TEST(VerifyCommand, StatusZeroOnlyWhenEveryReplayIsValid) {
  const ScratchFolder folder;
  std::ofstream(folder.file("a.replay")) << replay_of(fixture_keys("unassisted_game.keys"));
  std::ofstream(folder.file("-b.replay")) << replay_of(fixture_keys("assisted_game.keys"));
  const auto rebote = [&](const std::string& args) { return testing::run_in(folder, testing::rebote_command(args)); };
  EXPECT_EQ(rebote("--verify a.replay -- -b.replay > out.txt"), 0);
  const std::string out = read_text_file(folder.file("out.txt"));
  EXPECT_EQ(out.find("{\"file\":\"a.replay\",\"valid\":true,\"score\":1175,\"name\":\"RAS\""), 0u) << out;
  EXPECT_NE(out.find("\n{\"file\":\"-b.replay\",\"valid\":true"), std::string::npos) << out;
  EXPECT_EQ(rebote("--verify a.replay missing.replay . > out.txt"), 1);
  const std::string mixed = read_text_file(folder.file("out.txt"));
  EXPECT_NE(mixed.find("\"file\":\"missing.replay\",\"valid\":false,\"reason\":\"cannot read missing.replay"),
            std::string::npos)
      << mixed;
  EXPECT_NE(mixed.find("\"reason\":\". is not a regular file\""), std::string::npos) << mixed;
  EXPECT_EQ(rebote("--verify a.replay --mute 2> err.txt"), 2);
}

// A replay played headless starts from its own keys and table, and leaves the run's records file alone.
TEST(ReplayRun, HeadlessPlaysAReplayWithItsKeysAndTable) {
  const ScratchFolder folder;
  const std::string keys = fixture_keys("unassisted_game.keys");
  const std::string moved = renamed_keys(keys, {{"left", "z"}, {"right", "x"}, {"space", "w"}});
  RecordTable high;
  for (int i = 0; i < RECORD_ENTRIES; ++i) high.insert(5000, "HIGH");
  std::ofstream(folder.file("default.replay")) << replay_of(keys);
  std::ofstream(folder.file("moved.replay")) << replay_of(moved, ZXW_P_SCANS);
  std::ofstream(folder.file("high.replay")) << replay_of(keys, DEFAULT_SCANS, high);
  std::ofstream(folder.file("records")) << "not a records file\n";
  constexpr std::string_view NEW_RECORD = "NUEVO RECORD";
  const auto run_of = [&folder](const std::string& replay) {
    const testing::HeadlessRun run =
        testing::run_headless(folder, "--script " + replay + " --records records --trace trace.txt --text 2850");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("records is left as it is"), std::string::npos) << run.err;
    return std::make_pair(read_text_file(folder.file("trace.txt")), run.out);
  };
  const auto [trace, text] = run_of("default.replay");
  EXPECT_NE(text.find(NEW_RECORD), std::string::npos) << text;
  EXPECT_NE(trace.find("\"screen\":\"GAME_END\""), std::string::npos);
  EXPECT_EQ(run_of("moved.replay").first, trace);
  EXPECT_EQ(run_of("high.replay").second.find(NEW_RECORD), std::string::npos);
  EXPECT_EQ(read_text_file(folder.file("records")), "not a records file\n");
}

TEST(ReplayKeeper, KeepsTheLastGamesAndEveryRecordAndNothingElseIsTouched) {
  std::vector<std::string> names = {"notes.txt", "20260101-000000-5.replay.txt", "my.replay"};
  for (int day = 1; day <= 25; ++day) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "202601%02d-120000", day);
    names.push_back(std::string(stamp) + (day % 10 == 3 ? "-700-record.replay" : "-100.replay"));
  }
  names.push_back("20260102-120000--5-2.replay");  // a score below zero, the second of its name
  const std::vector<std::string> removed = replays_to_remove(names, 20);
  // 26 kept replays: the 20 newest stay, and of the 6 older ones the record of the 3rd does too.
  EXPECT_EQ(removed, (std::vector<std::string>{"20260105-120000-100.replay", "20260104-120000-100.replay",
                                               "20260102-120000-100.replay", "20260102-120000--5-2.replay",
                                               "20260101-120000-100.replay"}));
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = 3;
  when.tm_min = 4;
  when.tm_sec = 5;
  EXPECT_EQ(replay_file_name(when, 1175, false), "20260102-030405-1175.replay");
  EXPECT_EQ(replay_file_name(when, 1175, true), "20260102-030405-1175-record.replay");
}

TEST(ReplayKeeper, SavesANewFileBesideOneOfTheSameName) {
  const ScratchFolder folder;
  const std::filesystem::path replays = folder.file("made") / "replays";
  std::string error;
  const std::filesystem::path first = save_new_file(replays, "a.replay", "one", error);
  ASSERT_EQ(first, replays / "a.replay") << error;
  const std::filesystem::path second = save_new_file(replays, "a.replay", "two", error);
  ASSERT_EQ(second, replays / "a-2.replay") << error;
  EXPECT_EQ(read_text_file(first), "one");
  EXPECT_EQ(read_text_file(second), "two");
  std::filesystem::create_symlink(folder.file("elsewhere"), replays / "b.replay");
  EXPECT_EQ(save_new_file(replays, "b.replay", "three", error), replays / "b-2.replay");
  EXPECT_FALSE(std::filesystem::exists(folder.file("elsewhere")));                // a link is no way out of the folder
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(replays), {}), 4);  // no partial file left
  std::ofstream(folder.file("file")) << "x";
  EXPECT_TRUE(save_new_file(folder.file("file") / "sub", "c.replay", "x", error).empty());
  EXPECT_FALSE(error.empty());
}

TEST(WatchControls, KeysPauseChangeTheSpeedWithinItsRangeAndSeek) {
  WatchState state;
  EXPECT_EQ(state.speed(), 1);
  const std::vector<std::pair<uint8_t, WatchKey>> keys = {
      {0x2C, WatchKey::Pause},   {0x13, WatchKey::Pause},  {0x52, WatchKey::Faster}, {0x57, WatchKey::Faster},
      {0x51, WatchKey::Slower},  {0x2D, WatchKey::Slower}, {0x50, WatchKey::Back},   {0x4F, WatchKey::Forward},
      {0x4A, WatchKey::ToStart}, {0x04, WatchKey::None}};
  for (const auto& [usage, key] : keys) EXPECT_EQ(watch_key_of(usage), key) << int{usage};
  apply_watch_key(state, WatchKey::Slower, 0);
  apply_watch_key(state, WatchKey::Slower, 0);
  EXPECT_EQ(state.speed(), 0.5);  // half is the slowest
  EXPECT_EQ(state.label(), "watching at half speed");
  for (int i = 0; i < 6; ++i) apply_watch_key(state, WatchKey::Faster, 0);
  EXPECT_EQ(state.speed(), 8);  // eight times the fastest
  apply_watch_key(state, WatchKey::Pause, 0);
  EXPECT_EQ(state.label(), "watching at 8x, paused");
  EXPECT_EQ(state.label(window_notices("es")), "viendo a 8x, en pausa");
  apply_watch_key(state, WatchKey::Pause, 0);
  EXPECT_FALSE(state.paused);
  const std::vector<std::tuple<WatchKey, uint64_t, uint64_t>> seeks = {
      {WatchKey::Forward, 100, 100 + SEEK_STEP_TICKS},
      {WatchKey::Back, 1000, 1000 - SEEK_STEP_TICKS},
      {WatchKey::Back, 50, 0},  // never before the start
      {WatchKey::ToStart, 5000, 0},
  };
  for (const auto& [key, now, target] : seeks) {
    state.seek_to.reset();
    apply_watch_key(state, key, now);
    EXPECT_EQ(state.seek_to, target) << now;
  }
  apply_watch_key(state, WatchKey::Forward, 5000);  // from the seek under way (to 0), not from tick 5000
  apply_watch_key(state, WatchKey::Forward, 5000);
  EXPECT_EQ(state.seek_to, 2 * SEEK_STEP_TICKS);
}

// Where a replay stands, in minutes and seconds of the game's clock (18.2 ticks a second), never past its length.
TEST(WatchControls, ThePositionIsMinutesAndSecondsNeverPastTheLength) {
  const std::vector<std::tuple<uint64_t, uint64_t, std::string>> cases = {
      {0, 2880, "0:00 / 2:38"},
      {182, 2880, "0:09 / 2:38"},  // 9.996 seconds: whole seconds only
      {183, 2880, "0:10 / 2:38"},
      {1093, 2880, "1:00 / 2:38"},
      {5000, 2880, "2:38 / 2:38"},  // past its end: at its end
      {0, 0, "0:00 / 0:00"},
      {65555, 70000, "60:00 / 64:04"},
  };
  for (const auto& [tick, length, shown] : cases) EXPECT_EQ(watch_position(tick, length), shown) << tick;
}

}  // namespace
}  // namespace rebote
