// One-game replays: their head read and written, the verifier's verdicts on good and bad replays, in threads
// and through rebote --verify, a replay with its own keys and table played headless, and the replays a session
// keeps of its games.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "headless_run.h"
#include "host/headless/headless_host.h"
#include "host/live/watch_controls.h"
#include "media/script.h"
#include "platform/machine.h"
#include "replay/frame_fingerprint.h"
#include "replay/json_text.h"
#include "replay/replay_file.h"
#include "replay/replay_keeper.h"
#include "replay/replay_verifier.h"
#include "session/session.h"
#include "replay/verify_command.h"

namespace rebote {
namespace {

using testing::read_text_file;
using testing::ScratchFolder;

// Tests replays from their text to their playback: the head is written, read and refused when
// broken, the verifier judges whole replays, and the executable is run with --verify and headless.
// Most replays here are a freshly written head joined to key lines, often from two recorded games,
// one assisted and one not. One shared list of verdict cases feeds both the direct test and the
// one that compares threads with the executable. The last tests cover which replay files are kept,
// how new ones are named, and the keys used while watching.
constexpr ControlKeyScans DEFAULT_SCANS = {75, 77, 57, 59};
// Goes with keys renamed from left, right and space to z, x and w. All four codes differ, as the
// head requires.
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
  // A word is replaced only at the end of a line and after a space, so "150 down left" becomes
  // "150 down z". Lines with " type " are left alone, because a typed name may end in the same
  // word. The pairs are applied one after another to the same line, so a new name must not also be
  // a later pair's old name.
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
  EXPECT_FALSE(header.random_state);  // none: the fixed sequence from the program's start
  ScriptError problem;
  EXPECT_EQ(parse_script(text, problem).size(), 2u);  // the head is comments to the script reader

  const std::string later = replay_header_text(ZXW_P_SCANS, table, 0x0A1B2C3Du);
  EXPECT_NE(later.find("\n# random-state 0A1B2C3D\n"), std::string::npos) << later;
  ASSERT_TRUE(read_replay_header(later, header, error)) << error;
  EXPECT_EQ(header.random_state, 0x0A1B2C3Du);
  ASSERT_TRUE(read_replay_header(replay_header_text(ZXW_P_SCANS, table, 0u), header, error)) << error;
  EXPECT_EQ(header.random_state, 0u);
}

TEST(ReplayHead, AScriptWithoutOneIsNoReplay) {
  ReplayHeader header;
  std::string error;
  // A missing head is not an error: the call succeeds and only present tells the difference. A
  // broken head, as in the next test, makes it fail.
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
      {good + "# random-state 1234567\n", "eight hexadecimal digits"},
      {good + "# random-state 12345G78\n", "eight hexadecimal digits"},
      {good + "# random-state +1234567\n", "eight hexadecimal digits"},
      {good + "# random-state 12345678 9\n", "eight hexadecimal digits"},
      {good + "# random-state 12345678\n# random-state 12345678\n", "a second random-state line"},
  };
  for (const auto& [text, expected] : cases) {
    ReplayHeader header;
    std::string error;
    EXPECT_FALSE(read_replay_header(text, header, error)) << expected;
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
}

// A name whose last escape is cut short is refused, whatever lies past the end of the text: a replay handed
// over as part of a larger buffer does not borrow the bytes after it.
TEST(ReplayHead, ANameEndingInACutEscapeIsRefused) {
  std::string head = replay_of("");
  head = head.substr(0, head.rfind("# starting-record 6 0\n"));
  for (const std::string_view cut : {"AB%", "AB%4", "%", "%F"}) {
    for (const std::string_view beyond : {"", "1", "41", "\n", " 5"}) {
      const std::string buffer = head + "# starting-record 6 0 " + std::string(cut) + std::string(beyond);
      ReplayHeader header;
      std::string error;
      EXPECT_FALSE(read_replay_header(std::string_view(buffer).substr(0, buffer.size() - beyond.size()), header, error))
          << cut << " followed by '" << beyond << "'";
      EXPECT_NE(error.find("a name that cannot be read"), std::string::npos) << error;
    }
  }
  // Whole at the very end of the text, it is read.
  const std::string whole = head + "# starting-record 6 0 AB%41";
  ReplayHeader header;
  std::string error;
  ASSERT_TRUE(read_replay_header(whole, header, error)) << error;
  EXPECT_EQ(header.table->RECORD_NAME[6], "ABA");
}

TEST(JsonText, EscapesQuotesControlsAndEverythingPastAscii) {
  EXPECT_EQ(json_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
  // Characters of two, three and four UTF-8 bytes. The last lies past U+FFFF, so JSON needs a
  // surrogate pair for it, d83d and de00.
  EXPECT_EQ(json_string("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), "\"\\u00e9\\u20ac\\ud83d\\ude00\"");
  // A byte that is not valid UTF-8 becomes the replacement character, and the text around it is
  // kept.
  EXPECT_EQ(json_string("<\xff>"), "\"<\\ufffd>\"");
}

// One replay and what the verifier must say of it. The label appears in failure messages only, and
// the replay is the whole text of the file, head included.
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
      {"two games", replay_of(won + "700 tap 1\n"), false, "holds two games"},
      {"junk",
       "\x7f"
       "ELF\x01\x02 not a replay at all\n",
       false, "not a replay"},
      {"junk key line", replay_of("130 tap 1\n140 jump high\n"), false, "line 12:"},
      {"empty", "", false, "not a replay"},
      {"idle in the menu", replay_of(""), false, "holds no game"},
      {"keys kept going in the menu", replay_of("13000 tap 4\n"), false, "outside the game past the limit of 10 minutes"},
      {"endless first phase", replay_of("130 tap 1\n"), false, "ends before its game and name entry are done"},
      {"paused for ever", replay_of("130 tap 1\n300 tap f1\n"), false, "its game is paused with no key left"},
      {"paused too long", replay_of("130 tap 1\n300 tap f1\n1600 tap f1\n"), false,
       "the game stays paused past the limit of 1 minute"},
      {"a head line among the keys is a comment", replay_of(game + "# control-keys 2 3 4 5\n"), true, ""},
      {"other version", other_version, false, "another version of the game"},
      {"oversized", replay_of(game) + std::string(64 * 1024, '#'), false, "larger than 65536 bytes"},
      {"left with Esc", replay_of("130 tap 1\n200 tap esc\n"), false, "left with Esc"},
      {"ends in the name entry", replay_of(unfinished), false, "ends before its game and name entry are done"},
      {"no game", replay_of("130 tap 5\n"), false, "holds no game"},
  };
}

TEST(ReplayVerifier, GivesTheGameOfAReplayFromItsKeysAlone) {
  const VerifyResult game = verify_replay(replay_of(fixture_keys("unassisted_game.keys")));
  ASSERT_TRUE(game.valid()) << game.reason;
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
  ASSERT_TRUE(won.valid()) << won.reason;
  EXPECT_TRUE(won.assisted);
  EXPECT_EQ(won.phases_cleared, 6);
  EXPECT_EQ(won.lives_left, 5);
  EXPECT_EQ(won.name, "PELOTA");
  EXPECT_GT(won.score, 2500);  // the bonus of the last phase is counted
}

TEST(ReplayVerifier, JudgesEveryCase) {
  for (const Verdict& c : verdict_cases()) {
    const VerifyResult result = verify_replay(c.replay);
    EXPECT_EQ(result.valid(), c.valid) << c.what << ": " << result.reason;
    if (!c.valid) {
      EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.what << ": " << result.reason;
      EXPECT_EQ(result.verdict, VerdictKind::Invalid) << c.what;
      // Nothing of a game in a refusal.
      EXPECT_EQ(std::tie(result.score, result.name, result.fingerprint, result.game_ticks, result.phases_cleared),
                std::make_tuple(0, std::string(), std::string(), uint64_t{0}, 0))
          << c.what;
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
  ASSERT_TRUE(other_name.valid()) << other_name.reason;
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
  ASSERT_TRUE(redefined.valid()) << redefined.reason;
  EXPECT_EQ(redefined.fingerprint, game.fingerprint);
  EXPECT_EQ(redefined.score, game.score);
  // Played with the default keys, the moved keys do nothing to the ball.
  EXPECT_NE(verify_replay(replay_of(moved)).fingerprint, game.fingerprint);
}

// The game paused (F1 down and up, then the key 9 to go on) where no key is held, every later key moved by the
// pause: the same frames, so the same game and the same fingerprint, however long the pause and where it falls.
std::string with_pause(const std::string& keys, uint64_t at, uint64_t ticks) {
  std::istringstream in(keys);
  std::string out;
  bool paused = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const uint64_t tick = std::stoull(line);
    if (tick > at && !paused) {
      out += std::to_string(at) + " down f1\n" + std::to_string(at + 1) + " up f1\n" + std::to_string(at + ticks) +
             " tap 9\n";
      paused = true;
    }
    out += (tick > at ? std::to_string(tick + ticks) : std::to_string(tick)) + line.substr(line.find(' ')) + "\n";
  }
  return out;
}

TEST(ReplayVerifier, APauseLeavesTheFingerprintAsItWas) {
  const std::string keys = fixture_keys("unassisted_game.keys");
  const VerifyResult game = verify_replay(replay_of(keys));
  ASSERT_TRUE(game.valid()) << game.reason;
  for (const auto& [at, ticks] : {std::pair<uint64_t, uint64_t>{500, 200}, {1060, 30}, {2040, 900}}) {
    const VerifyResult paused = verify_replay(replay_of(with_pause(keys, at, ticks)));
    ASSERT_TRUE(paused.valid()) << at << ": " << paused.reason;
    EXPECT_EQ(paused.fingerprint, game.fingerprint) << at;
    EXPECT_EQ(paused.score, game.score) << at;
    EXPECT_EQ(paused.game_ticks, game.game_ticks + ticks) << at;
  }
}

TEST(ReplayVerifier, LimitsAreThoseGiven) {
  VerifyLimits limits;
  limits.max_menu_seconds = 5;
  EXPECT_EQ(verify_replay(replay_of(fixture_keys("unassisted_game.keys")), limits).reason,
            "the replay stays outside the game past the limit of 5 seconds of virtual time");
  limits = VerifyLimits{};
  limits.max_game_seconds = 2 * 60;
  EXPECT_EQ(verify_replay(replay_of(fixture_keys("unassisted_game.keys")), limits).reason,
            "the game runs past the limit of 2 minutes of virtual time");
  limits = VerifyLimits{};
  limits.max_bytes = 100;
  EXPECT_FALSE(verify_replay(replay_of(fixture_keys("assisted_game.keys")), limits).valid());
}

// Every key line of `keys` moved `ticks` later.
std::string shifted_keys(const std::string& keys, uint64_t ticks) {
  std::istringstream in(keys);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
      const size_t space = line.find(' ');
      line = std::to_string(std::stoull(line.substr(0, space)) + ticks) + line.substr(space);
    }
    out += line + "\n";
  }
  return out;
}

// A short game: a phase skipped with Ctrl+keypad minus held for one frame at `skip_tick` (one use of the key),
// then the ball left where it stands in the second phase until the last of its lives is lost (some 1,030 ticks
// on), and a name typed `name_after` ticks after the skip.
std::string skipped_phase_keys(uint64_t skip_tick = 150, uint64_t name_after = 1250) {
  const std::string at = std::to_string(skip_tick);
  const std::string after = std::to_string(skip_tick + 1);
  const uint64_t name = skip_tick + name_after;
  return "130 tap 1\n" + at + " down ctrl\n" + at + " down kpminus\n" + after + " up kpminus\n" + after +
         " up ctrl\n" + std::to_string(name) + " type UNO\n" + std::to_string(name + 20) + " tap enter\n" +
         std::to_string(name + 40) + " tap x\n";
}

// The unassisted game with Ctrl+keypad plus held for one frame at its start (one use of the key): a sixth
// ball, lost in the second phase once the keys have run out, and the same name typed later.
std::string extra_life_keys() {
  std::istringstream in(fixture_keys("unassisted_game.keys"));
  std::string keys;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" type ") != std::string::npos) keys += "# the sixth ball is lost by then\n";
    keys += line + "\n";
    if (line == "130 tap 1") keys += "150 down ctrl\n150 down kpplus\n151 up kpplus\n151 up ctrl\n";
  }
  const size_t name = keys.find("# the sixth ball");
  return keys.substr(0, name) + shifted_keys(keys.substr(name), 400);
}

// A single use of either assist key marks the game assisted: one life more, or one phase skipped.
TEST(ReplayVerifier, OneUseOfAnAssistKeyMarksTheGameAssisted) {
  const VerifyResult skipped = verify_replay(replay_of(skipped_phase_keys()));
  ASSERT_TRUE(skipped.valid()) << skipped.reason;
  EXPECT_EQ(skipped.phases_cleared, 1) << "the ball left standing clears no phase: one was skipped, once";
  EXPECT_TRUE(skipped.assisted);

  const std::string life = extra_life_keys();
  const VerifyResult extra = verify_replay(replay_of(life));
  ASSERT_TRUE(extra.valid()) << extra.reason;
  EXPECT_TRUE(extra.assisted);
  // Once: the lives go up once in the whole game, by one.
  const ScratchFolder folder;
  std::ofstream(folder.file("life.replay")) << replay_of(life);
  const testing::HeadlessRun run = testing::run_headless(folder, "--script life.replay --trace trace.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream trace(read_text_file(folder.file("trace.txt")));
  int lives = -1;
  std::vector<int> gains;
  for (std::string line; std::getline(trace, line);) {
    const size_t at = line.find("\"VIDAS\":");
    if (at == std::string::npos) continue;
    const int now = std::stoi(line.substr(at + 8));
    if (lives >= 0 && now > lives) gains.push_back(now - lives);
    lives = now;
  }
  EXPECT_EQ(gains, std::vector<int>{1});

  const VerifyResult plain = verify_replay(replay_of(fixture_keys("unassisted_game.keys")));
  ASSERT_TRUE(plain.valid()) << plain.reason;
  EXPECT_FALSE(plain.assisted);
}

// A game one frame longer is another game, though it scores the same.
TEST(ReplayVerifier, AGameOneFrameLongerIsAnother) {
  const VerifyResult game = verify_replay(replay_of(skipped_phase_keys(150)));
  ASSERT_TRUE(game.valid()) << game.reason;
  const VerifyResult longer = verify_replay(replay_of(skipped_phase_keys(151)));
  ASSERT_TRUE(longer.valid()) << longer.reason;
  EXPECT_EQ(longer.game_ticks, game.game_ticks + 1) << "the first phase is played one frame longer";
  EXPECT_EQ(longer.score, game.score);
  EXPECT_NE(longer.fingerprint, game.fingerprint);
}

// The tick the game starts at (its JUGAR screen) when 1 is pressed in the menu at `tick`.
uint64_t game_start_after(uint64_t tick) {
  const ScratchFolder folder;
  const testing::HeadlessRun run = testing::run_headless(
      folder, "--trace trace.txt --no-records --ticks " + std::to_string(tick + 400),
      std::to_string(tick) + " tap 1\n");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string trace = read_text_file(folder.file("trace.txt"));
  const size_t screen = trace.find("\"screen\":\"JUGAR\"");
  if (screen == std::string::npos) {
    ADD_FAILURE() << "no game started after 1 at tick " << tick;
    return 0;
  }
  return std::stoull(trace.substr(trace.rfind("{\"tick\":", screen) + 8));
}

// A later game of a session is played from where the random sequence stood as it started: the same keys from
// its start and from that state, however long the menu was idle before it, are the same game, with the same
// fingerprint.
TEST(ReplayVerifier, AGameStartedLaterFromItsRandomStateIsTheSameGame) {
  const auto replay = [](uint64_t menu_tick) {
    const uint64_t start = game_start_after(menu_tick);
    const std::string keys = skipped_phase_keys(150 - 140, 1250);  // as from a game started at tick 0
    return replay_header_text(DEFAULT_SCANS, RecordTable{}, 0x5EED1234u) + std::to_string(menu_tick) +
           " tap 1\n" + shifted_keys(keys.substr(keys.find('\n') + 1), start);
  };
  const VerifyResult game = verify_replay(replay(130));
  ASSERT_TRUE(game.valid()) << game.reason;
  for (const uint64_t later : {1, 7, 18, 100, 1001}) {
    const VerifyResult moved = verify_replay(replay(130 + later));
    ASSERT_TRUE(moved.valid()) << later << ": " << moved.reason;
    EXPECT_EQ(moved.fingerprint, game.fingerprint) << "started " << later << " ticks later";
    EXPECT_EQ(moved.game_ticks, game.game_ticks) << later;
    EXPECT_EQ(moved.score, game.score) << later;
  }
}

// The frames of one game, each a little different from the one before, as a game reports them.
std::vector<FrameRecord> some_frames() {
  std::vector<FrameRecord> frames;
  for (int n = 1; n <= 40; ++n) {
    FrameRecord r;
    r.tick = 139 + static_cast<uint64_t>(n);
    r.frame = n;
    r.FASE = 1 + n / 20;
    r.VIDAS = 5 - n / 30;
    r.PUNTOS = 25 * (n / 10);
    r.BALL_X = 38 + n % 7;
    r.BALL_Y = 144 - n % 5;
    r.JUMP_COUNT = n % 3;
    r.KNOCKOUT_COUNT = n % 2;
    r.HOLE_COUNT = 1 + n % 2;
    r.OBJECT_HIT = n == 33 ? 2 : 0;
    for (int h = 0; h < r.HOLE_COUNT; ++h) r.holes.push_back({68 - 8 * h, 40 + n, 2});
    r.objects.push_back({100 + n, 60});
    if (n > 10) r.objects.push_back({30, 200 - n});
    frames.push_back(r);
  }
  return frames;
}

std::string fingerprint_of(const std::vector<FrameRecord>& frames) {
  FrameFingerprint fingerprint;
  for (const FrameRecord& r : frames) fingerprint.add(r);
  return fingerprint.hex_digest();
}

// The fingerprint is the game's frames in their order: the same frames later in a session (a later tick, frames
// of other games before) or with time between them (a pause) are the same game; any one value of any one frame
// different, another.
TEST(FrameFingerprint, TheSameFramesLaterAreOneGameAndOneFrameChangedIsAnother) {
  const std::vector<FrameRecord> frames = some_frames();
  const std::string game = fingerprint_of(frames);
  for (const uint64_t later : {1, 18, 5000, 1'000'000}) {
    std::vector<FrameRecord> moved = frames;
    for (FrameRecord& r : moved) {
      r.tick += later;
      r.frame += 77;
    }
    EXPECT_EQ(fingerprint_of(moved), game) << "started " << later << " ticks later";
    std::vector<FrameRecord> paused = frames;
    for (size_t at = paused.size() / 2; at < paused.size(); ++at) paused[at].tick += later;
    EXPECT_EQ(fingerprint_of(paused), game) << "paused " << later << " ticks";
  }
  const std::vector<std::pair<const char*, std::function<void(FrameRecord&)>>> changes = {
      {"FASE", [](FrameRecord& r) { ++r.FASE; }},
      {"VIDAS", [](FrameRecord& r) { ++r.VIDAS; }},
      {"PUNTOS", [](FrameRecord& r) { r.PUNTOS += 5; }},
      {"BALL_X", [](FrameRecord& r) { ++r.BALL_X; }},
      {"BALL_Y", [](FrameRecord& r) { --r.BALL_Y; }},
      {"JUMP_COUNT", [](FrameRecord& r) { ++r.JUMP_COUNT; }},
      {"KNOCKOUT_COUNT", [](FrameRecord& r) { ++r.KNOCKOUT_COUNT; }},
      {"OBJECT_HIT", [](FrameRecord& r) { r.OBJECT_HIT = 1; }},
      {"a hole's place", [](FrameRecord& r) { ++r.holes[0][1]; }},
      {"a hole more", [](FrameRecord& r) { r.holes.push_back({20, 20, 1}); }},
      {"an object's place", [](FrameRecord& r) { ++r.objects[0][0]; }},
      {"an object gone", [](FrameRecord& r) { r.objects.clear(); }},
  };
  for (const size_t at : {size_t{0}, size_t{20}, frames.size() - 1}) {
    for (const auto& [what, change] : changes) {
      std::vector<FrameRecord> other = frames;
      change(other[at]);
      EXPECT_NE(fingerprint_of(other), game) << what << " of frame " << at;
    }
  }
  std::vector<FrameRecord> one_more = frames;
  one_more.push_back(frames.back());
  ++one_more.back().tick;
  ++one_more.back().frame;
  EXPECT_NE(fingerprint_of(one_more), game) << "a frame more";
  EXPECT_NE(fingerprint_of({frames.begin(), frames.end() - 1}), game) << "a frame less";
}

// The least menu limit a replay is valid under: the clock ticks it spends outside its game.
// The seconds whose limit is `ticks` clock ticks, to the tick.
double seconds_of(uint64_t ticks) { return (static_cast<double>(ticks) - 0.5) / CLOCK_TICKS_PER_SECOND; }

uint64_t menu_ticks_of(const std::string& replay) {
  VerifyLimits limits;
  uint64_t low = 0;  // refused
  uint64_t high = limits.menu_ticks();
  EXPECT_TRUE(verify_replay(replay, limits).valid()) << verify_replay(replay, limits).reason;
  while (high - low > 1) {
    const uint64_t middle = (low + high) / 2;
    limits.max_menu_seconds = seconds_of(middle);
    EXPECT_EQ(limits.menu_ticks(), middle);
    (verify_replay(replay, limits).valid() ? high : low) = middle;
  }
  return high;
}

// The limits a replay is played under: ten minutes of virtual time outside the game and two hours in it, each
// taken to the tick and not one tick more.
TEST(ReplayVerifier, ReplaysAreTakenUpToEachTimeLimitAndNotATickPast) {
  const VerifyLimits limits;
  constexpr double MARGIN = 0.02;  // the limits are named in minutes: ticks of the clock near enough
  EXPECT_NEAR(static_cast<double>(limits.menu_ticks()), 10 * 60 * CLOCK_TICKS_PER_SECOND,
              MARGIN * 10 * 60 * CLOCK_TICKS_PER_SECOND);
  EXPECT_NEAR(static_cast<double>(limits.game_ticks()), 120 * 60 * CLOCK_TICKS_PER_SECOND,
              MARGIN * 120 * 60 * CLOCK_TICKS_PER_SECOND);

  // Waiting in the name entry: the name typed later.
  constexpr uint64_t NAME_AFTER = 1250;
  const uint64_t menu = menu_ticks_of(replay_of(skipped_phase_keys(150, NAME_AFTER)));
  const uint64_t wait = limits.menu_ticks() - menu;
  const VerifyResult at_menu_limit = verify_replay(replay_of(skipped_phase_keys(150, NAME_AFTER + wait)));
  EXPECT_TRUE(at_menu_limit.valid()) << at_menu_limit.reason;
  EXPECT_EQ(at_menu_limit.name, "UNO");
  const VerifyResult past_menu_limit = verify_replay(replay_of(skipped_phase_keys(150, NAME_AFTER + wait + 1)));
  EXPECT_FALSE(past_menu_limit.valid());
  EXPECT_NE(past_menu_limit.reason.find("outside the game"), std::string::npos) << past_menu_limit.reason;

  // Standing in the first phase before skipping it: the game one frame longer for each tick.
  const VerifyResult short_game = verify_replay(replay_of(skipped_phase_keys()));
  ASSERT_TRUE(short_game.valid()) << short_game.reason;
  const uint64_t skip_at_limit = 150 + limits.game_ticks() - short_game.game_ticks;
  const VerifyResult at_game_limit = verify_replay(replay_of(skipped_phase_keys(skip_at_limit)));
  EXPECT_TRUE(at_game_limit.valid()) << at_game_limit.reason;
  EXPECT_EQ(at_game_limit.game_ticks, limits.game_ticks());
  const VerifyResult past_game_limit = verify_replay(replay_of(skipped_phase_keys(skip_at_limit + 1)));
  EXPECT_FALSE(past_game_limit.valid());
  EXPECT_NE(past_game_limit.reason.find("limit"), std::string::npos) << past_game_limit.reason;
}

// A valid replay made exactly `bytes` long by a comment at its end.
std::string replay_of_size(size_t bytes) {
  std::string replay = replay_of(skipped_phase_keys());
  replay += "#" + std::string(bytes - replay.size() - 2, 'x') + "\n";
  return replay;
}

// 64 KiB is the largest replay: taken whole at that size, from a string and from a file, refused a byte past.
TEST(ReplayVerifier, AReplayOf64KiBIsTakenAndOneByteMoreIsNot) {
  constexpr size_t MOST = 64 * 1024;
  ASSERT_EQ(replay_of_size(MOST).size(), MOST);
  const VerifyResult at_limit = verify_replay(replay_of_size(MOST));
  EXPECT_TRUE(at_limit.valid()) << at_limit.reason;
  const VerifyResult past_limit = verify_replay(replay_of_size(MOST + 1));
  EXPECT_FALSE(past_limit.valid());
  EXPECT_NE(past_limit.reason.find("larger than"), std::string::npos) << past_limit.reason;

  const ScratchFolder folder;
  std::ofstream(folder.file("most.replay"), std::ios::binary) << replay_of_size(MOST);
  std::ofstream(folder.file("more.replay"), std::ios::binary) << replay_of_size(MOST + 1);
  EXPECT_TRUE(verify_file(folder.file("most.replay").string()).valid());
  EXPECT_NE(verify_file(folder.file("more.replay").string()).reason.find("larger than"), std::string::npos);
  EXPECT_EQ(testing::run_in(folder, testing::rebote_command("--verify most.replay > out.txt")), 0);
  EXPECT_EQ(testing::run_in(folder, testing::rebote_command("--verify more.replay > out.txt")), 1);
}

// A key held down as the replay ends goes on working after it: the second game it starts is seen and the
// replay refused, also when it is held as the menu comes back, which then plays its tune (some 70 ticks)
// before it starts a game.
TEST(ReplayVerifier, ASecondGameStartedByAKeyHeldAtTheEndIsSeen) {
  const std::string game = skipped_phase_keys(150, 1250);  // the menu is back at tick 1440, with its last key
  for (const uint64_t held_at : {1441, 1450, 1470, 1500, 1600}) {
    const VerifyResult held = verify_replay(replay_of(game + std::to_string(held_at) + " down 1\n"));
    EXPECT_FALSE(held.valid()) << "1 held from tick " << held_at << " starts a second game";
  }
  const VerifyResult let_go = verify_replay(replay_of(game + "1441 down 1\n1442 up 1\n"));
  EXPECT_TRUE(let_go.valid()) << "1 let go before the menu took it: " << let_go.reason;
}

// Many verifications at once, in threads: each gives what the executable gives for the same file.
TEST(ReplayVerifier, ThreadsGiveWhatTheExecutableGives) {
  const ScratchFolder folder;
  const std::vector<Verdict> cases = verdict_cases();
  std::string command = testing::rebote_command("--verify");
  for (size_t i = 0; i < cases.size(); ++i) {
    // Written in binary so that the executable reads the same bytes the threads are given, the
    // junk case included.
    std::ofstream(folder.file("case" + std::to_string(i)), std::ios::binary) << cases[i].replay;
    command += " case" + std::to_string(i);
  }
  command += " > verdicts.txt";
  // One invalid replay is enough for status 1, but a line is still expected for each file, in the
  // order given; the comparison below relies on both.
  EXPECT_EQ(testing::run_in(folder, command), 1);  // not all valid
  std::istringstream lines(read_text_file(folder.file("verdicts.txt")));
  std::vector<std::string> executable;
  for (std::string line; std::getline(lines, line);) executable.push_back(line);
  ASSERT_EQ(executable.size(), cases.size());

  constexpr int ROUNDS = 3;
  std::vector<std::future<std::string>> runs;
  for (int round = 0; round < ROUNDS; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      // The async policy makes each of the 42 calls, 3 rounds of 14 cases, run in a thread of its
      // own; without it a call could wait and run inside get(). The cases are shared by reference
      // and only read. They are declared before the futures, so they outlive them even if the test
      // stops early. The index is copied, as the loop goes on changing it.
      runs.push_back(std::async(std::launch::async, [&cases, i] {
        // Puts the file member in front of the verifier's JSON, whose own opening brace is dropped
        // by substr(1), to match the line the executable prints.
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
  // The bare -- ends the options, so a name that begins with a dash is taken as a file.
  EXPECT_EQ(rebote("--verify a.replay -- -b.replay > out.txt"), 0);
  const std::string out = read_text_file(folder.file("out.txt"));
  EXPECT_EQ(out.find("{\"file\":\"a.replay\",\"valid\":true,\"score\":1175,\"name\":\"RAS\""), 0u) << out;
  EXPECT_NE(out.find("\n{\"file\":\"-b.replay\",\"valid\":true"), std::string::npos) << out;
  // An unreadable file and a folder each get their own line with a reason, and they do not stop
  // the command; the status is 1, as for an invalid replay.
  EXPECT_EQ(rebote("--verify a.replay missing.replay . > out.txt"), 1);
  const std::string mixed = read_text_file(folder.file("out.txt"));
  EXPECT_NE(mixed.find("\"file\":\"missing.replay\",\"valid\":false,\"reason\":\"cannot read missing.replay"),
            std::string::npos)
      << mixed;
  EXPECT_NE(mixed.find("\"reason\":\". is not a regular file\""), std::string::npos) << mixed;
  // Status 2 is kept for a wrong command line, here an option that does not go with --verify, so
  // callers can tell it from an invalid replay.
  EXPECT_EQ(rebote("--verify a.replay --mute 2> err.txt"), 2);
}

// The status says whether every replay of the list is valid, wherever the one that is not stands in it.
TEST(VerifyCommand, AnInvalidReplayAnywhereInTheListGivesStatusOne) {
  const ScratchFolder folder;
  std::ofstream(folder.file("good.replay")) << replay_of(fixture_keys("unassisted_game.keys"));
  std::ofstream(folder.file("also.replay")) << replay_of(skipped_phase_keys());
  std::ofstream(folder.file("bad.replay")) << replay_of("130 tap 5\n");
  const std::vector<std::pair<std::string, int>> cases = {
      {"good.replay", 0},
      {"good.replay also.replay", 0},
      {"bad.replay", 1},
      {"bad.replay good.replay", 1},
      {"good.replay bad.replay", 1},
      {"good.replay bad.replay also.replay", 1},
      {"bad.replay good.replay also.replay", 1},
      {"good.replay also.replay bad.replay", 1},
      {"good.replay missing.replay also.replay", 1},
  };
  for (const auto& [files, status] : cases) {
    EXPECT_EQ(testing::run_in(folder, testing::rebote_command("--verify " + files + " > out.txt")), status) << files;
    const std::string out = read_text_file(folder.file("out.txt"));
    EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')),
              static_cast<size_t>(std::count(files.begin(), files.end(), ' ') + 1))
        << "a line for each: " << out;
  }
}

// A replay played headless starts from its own keys and table, and leaves the run's records file alone.
TEST(ReplayRun, HeadlessPlaysAReplayWithItsKeysAndTable) {
  const ScratchFolder folder;
  const std::string keys = fixture_keys("unassisted_game.keys");
  const std::string moved = renamed_keys(keys, {{"left", "z"}, {"right", "x"}, {"space", "w"}});
  RecordTable high;
  // Fills all the entries, so the game's 1175 points cannot enter the table. Against the empty
  // table of the other replays the same score is a record.
  for (int i = 0; i < RECORD_ENTRIES; ++i) high.insert(5000, "HIGH");
  std::ofstream(folder.file("default.replay")) << replay_of(keys);
  std::ofstream(folder.file("moved.replay")) << replay_of(moved, ZXW_P_SCANS);
  std::ofstream(folder.file("high.replay")) << replay_of(keys, DEFAULT_SCANS, high);
  // Not a valid table on purpose: the run must neither refuse to play because of it nor write over
  // it.
  std::ofstream(folder.file("records")) << "not a records file\n";
  constexpr std::string_view NEW_RECORD = "NUEVO RECORD";
  // Each run writes the same trace.txt, so its text is read here before the next run replaces it.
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
  // An equal trace shows that the whole game ran alike, not just that it ended with the same
  // score.
  EXPECT_EQ(run_of("moved.replay").first, trace);
  // The keys and the game are the same as in the first run, so only the table in the replay's head
  // can have kept the notice away.
  EXPECT_EQ(run_of("high.replay").second.find(NEW_RECORD), std::string::npos);
  EXPECT_EQ(read_text_file(folder.file("records")), "not a records file\n");
}

// The headless host lent to the start-up sequence as the window lends its own: it hands over the keys of its
// script up to the tick the machine has reached, as the window hands over those it recorded, and keeps the
// replays of the games finished.
class KeepingSession : public SessionHost {
 public:
  KeepingSession(const SessionOptions& options, std::string keys) : options_(options), keys_(std::move(keys)) {}
  bool open(std::vector<ScriptEvent> script, std::string& error) override {
    host_.emplace(options_, std::move(script), text_, error);
    return host_->ok();
  }
  Host& host() override { return *host_; }
  void watch(const RunningProgram& running) override { machine_ = &running.machine; }
  std::string recorded_keys() const override {
    std::istringstream in(keys_);
    std::string handed;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] != '#' && std::stoull(line) <= machine_->tick()) handed += line + "\n";
    }
    return handed;
  }
  void game_finished(const std::string& replay, const std::filesystem::path&) override { replays.push_back(replay); }
  bool finish(const Machine& machine, std::string& error) override { return host_->finish(machine, error); }

  std::vector<std::string> replays;

 private:
  const SessionOptions& options_;
  std::string keys_;
  std::ostringstream text_;
  std::optional<HeadlessHost> host_;
  const Machine* machine_ = nullptr;
};

// The frames of the last game a trace shows, counted from that game's start: its first frame 1 at tick 0.
std::vector<std::string> last_game_frames(const std::string& trace) {
  static const std::regex FRAME(R"(^\{"tick":([0-9]+),"frame":([0-9]+),(.*)$)");
  std::istringstream in(trace);
  std::vector<std::string> frames;
  uint64_t start_tick = 0;
  long frames_before = 0;
  long frame_now = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch parts;
    if (line.find("\"screen\":\"JUGAR\"") != std::string::npos) {
      frames.clear();
      start_tick = std::stoull(line.substr(line.find(':') + 1));
      frames_before = frame_now;
    } else if (std::regex_match(line, parts, FRAME)) {
      frame_now = std::stol(parts[2]);
      frames.push_back(std::to_string(std::stoull(parts[1]) - start_tick) + " " +
                       std::to_string(frame_now - frames_before) + " " + parts[3].str());
    }
  }
  return frames;
}

// A session of two games keeps each as a replay of that one game: the second from its own keys, table, control
// keys and place in the random sequence, after a lead-in from the program's start to the menu's choice to play.
TEST(KeptGames, ALaterGameOfASessionIsAOneGameReplayOfTheGameAsPlayed) {
  const ScratchFolder folder;
  const std::string keys = fixture_keys("two_games.keys");
  SessionOptions options;
  options.trace_path = folder.file("session.trace").string();
  options.stop_tick = 7800;
  RunPlan plan;
  plan.script_path = (std::filesystem::path(REBOTE_SOURCE_DIR) / "tests" / "replays" / "two_games.keys").string();
  plan.trace_path = options.trace_path;
  plan.data_folders = {REBOTE_BUILD_DIR};
  plan.keep_games = true;
  KeepingSession session(options, keys);
  std::ostringstream errors;
  ASSERT_EQ(run_session(plan, session, errors), 0) << errors.str();
  ASSERT_EQ(session.replays.size(), 2u) << errors.str();
  const std::vector<std::string> played = last_game_frames(read_text_file(folder.file("session.trace")));
  ASSERT_FALSE(played.empty());

  const VerifyResult first = verify_replay(session.replays[0]);
  EXPECT_TRUE(first.valid()) << first.reason;
  EXPECT_EQ(first.score, 1175);
  EXPECT_EQ(session.replays[0].find("# random-state"), std::string::npos);

  const std::string& second_replay = session.replays[1];
  EXPECT_NE(second_replay.find("\n# random-state "), std::string::npos) << second_replay;
  // The table it starts from is the one the first game left: RAS's record in it.
  EXPECT_NE(second_replay.find("# starting-record 1 1175 RAS\n"), std::string::npos) << second_replay;
  const VerifyResult second = verify_replay(second_replay);
  ASSERT_TRUE(second.valid()) << second.reason << "\n" << second_replay;
  EXPECT_EQ(second.name, "ZW");
  EXPECT_NE(second.fingerprint, first.fingerprint);
  const std::string last_score = "\"PUNTOS\":" + std::to_string(second.score) + ",";
  EXPECT_NE(played.back().find(last_score), std::string::npos) << played.back();

  // Headless, the replay plays the very frames the session's second game played.
  std::ofstream(folder.file("second.replay")) << second_replay;
  const testing::HeadlessRun run = testing::run_headless(folder, "--script second.replay --trace replayed.trace");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(last_game_frames(read_text_file(folder.file("replayed.trace"))), played);
  // rebote --verify gives that game, as the library does.
  EXPECT_EQ(testing::run_in(folder, testing::rebote_command("--verify second.replay > verdict.txt")), 0);
  EXPECT_NE(read_text_file(folder.file("verdict.txt")).find("\"fingerprint\":\"" + second.fingerprint + "\""),
            std::string::npos);
}

// The random state is the replay's own word: another one plays another game from the same keys, still valid,
// which is why a verified score says the rules were followed and not who played.
TEST(KeptGames, AnotherRandomStateIsAnotherGame) {
  const VerifyResult game = verify_replay(replay_of(fixture_keys("unassisted_game.keys")));
  ASSERT_TRUE(game.valid()) << game.reason;
  const VerifyResult forged =
      verify_replay(replay_header_text(DEFAULT_SCANS, {}, 0x80000000u) + fixture_keys("unassisted_game.keys"));
  ASSERT_TRUE(forged.valid()) << forged.reason;
  EXPECT_NE(forged.fingerprint, game.fingerprint);
}

TEST(ReplayKeeper, KeepsTheLastGamesAndEveryRecordAndNothingElseIsTouched) {
  // Names that only resemble a kept replay. They must neither be removed nor take up one of the 20
  // places.
  std::vector<std::string> names = {"notes.txt", "20260101-000000-5.replay.txt", "my.replay"};
  for (int day = 1; day <= 25; ++day) {
    char stamp[32];
    // Days 3, 13 and 23 are records. Only day 3 is old enough for that to matter.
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
  // std::tm counts years from 1900 and months from 0, so 126 and 0 are January 2026.
  when.tm_year = 126;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = 3;
  when.tm_min = 4;
  when.tm_sec = 5;
  EXPECT_EQ(replay_file_name(when, 1175, false), "20260102-030405-1175.replay");
  EXPECT_EQ(replay_file_name(when, 1175, true), "20260102-030405-1175-record.replay");
}

// Only names of the keeper's own form are a kept game to let go: a record never, anything else never touched.
TEST(ReplayKeeper, TellsItsOwnNamesApart) {
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {"20260101-120000-5.replay", true},          {"20260101-120000--5.replay", true},
      {"20260101-120000-5-2.replay", true},        {"20260101-120000-5-record.replay", false},
      {"20260101-120000-5-record-3.replay", false}, {"2026010-120000-5.replay", false},
      {"202601011-120000-5.replay", false},        {"20260101-12000-5.replay", false},
      {"20260101-120000-.replay", false},          {"20260101-120000---5.replay", false},
      {"20260101-120000-5-.replay", false},        {"20260101-120000-5-x.replay", false},
      {"20260101-120000-5.replay.partial", false}, {"x20260101-120000-5.replay", false},
      {"20260101-120000-5", false},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> removed = replays_to_remove({c.name}, 0);
    EXPECT_EQ(removed.size(), c.removed ? 1u : 0u) << c.name;
  }
}

TEST(ReplayKeeper, SavesANewFileBesideOneOfTheSameName) {
  const ScratchFolder folder;
  // Neither folder exists yet; the first save has to make both.
  const std::filesystem::path replays = folder.file("made") / "replays";
  std::string error;
  const std::filesystem::path first = save_new_file(replays, "a.replay", "one", error);
  ASSERT_EQ(first, replays / "a.replay") << error;
  const std::filesystem::path second = save_new_file(replays, "a.replay", "two", error);
  ASSERT_EQ(second, replays / "a-2.replay") << error;
  EXPECT_EQ(read_text_file(first), "one");
  EXPECT_EQ(read_text_file(second), "two");
  // The link points to a file that does not exist. A check that follows links would take the name
  // as free and write through it, outside the folder, so the link itself must count as a name in
  // use.
  std::filesystem::create_symlink(folder.file("elsewhere"), replays / "b.replay");
  EXPECT_EQ(save_new_file(replays, "b.replay", "three", error), replays / "b-2.replay");
  EXPECT_FALSE(std::filesystem::exists(folder.file("elsewhere")));                // a link is no way out of the folder
  // The four are the two a files, the link and b-2.replay.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(replays), {}), 4);  // no partial file left
  std::ofstream(folder.file("file")) << "x";
  // The parent is a regular file, so the folder cannot be made. Failure is told by an empty path
  // together with a text in error.
  EXPECT_TRUE(save_new_file(folder.file("file") / "sub", "c.replay", "x", error).empty());
  EXPECT_FALSE(error.empty());
}

// The keeper removes only what it made: a user's file, or a link, under the name a partial file of the game
// once had is left as it was, and the game is kept all the same; nothing of the keeper's own is left behind.
TEST(ReplayKeeper, LeavesEveryFileItDidNotMake) {
  const ScratchFolder folder;
  const std::filesystem::path replays = folder.file("replays");
  std::filesystem::create_directories(replays);
  std::ofstream(replays / ".a.replay.partial") << "the user's own";
  std::ofstream(folder.file("target")) << "kept";
  std::filesystem::create_symlink(folder.file("target"), replays / ".b.replay.partial");
  std::string error;
  EXPECT_EQ(save_new_file(replays, "a.replay", "game a", error), replays / "a.replay") << error;
  EXPECT_EQ(save_new_file(replays, "b.replay", "game b", error), replays / "b.replay") << error;
  EXPECT_EQ(read_text_file(replays / ".a.replay.partial"), "the user's own");
  EXPECT_TRUE(std::filesystem::is_symlink(replays / ".b.replay.partial"));
  EXPECT_EQ(read_text_file(folder.file("target")), "kept");
  EXPECT_EQ(read_text_file(replays / "a.replay"), "game a");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(replays), {}), 4);
  // Two runs keeping a game under the same name at once: both kept, each under a name of its own.
  std::vector<std::future<std::filesystem::path>> runs;
  for (int run = 0; run < 8; ++run) {
    runs.push_back(std::async(std::launch::async, [&replays, run] {
      std::string why;
      return save_new_file(replays, "same.replay", "run " + std::to_string(run), why);
    }));
  }
  std::set<std::filesystem::path> kept;
  for (auto& run : runs) kept.insert(run.get());
  EXPECT_EQ(kept.size(), 8u);
  EXPECT_FALSE(kept.count({}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(replays), {}), 12);
}

TEST(WatchControls, KeysPauseChangeTheSpeedWithinItsRangeAndSeek) {
  WatchState state;
  EXPECT_EQ(state.speed(), 1);
  // Pause, Faster and Slower have two keys each, and a key with no use gives None.
  const std::vector<std::pair<uint8_t, WatchKey>> keys = {
      {0x2C, WatchKey::Pause},   {0x13, WatchKey::Pause},  {0x52, WatchKey::Faster}, {0x57, WatchKey::Faster},
      {0x51, WatchKey::Slower},  {0x2D, WatchKey::Slower}, {0x50, WatchKey::Back},   {0x4F, WatchKey::Forward},
      {0x4A, WatchKey::ToStart}, {0x04, WatchKey::None}};
  for (const auto& [usage, key] : keys) EXPECT_EQ(watch_key_of(usage), key) << int{usage};
  apply_watch_key(state, WatchKey::Slower, 0);
  // The first press goes from normal speed to half, and this second one must change nothing.
  apply_watch_key(state, WatchKey::Slower, 0);
  EXPECT_EQ(state.speed(), 0.5);  // half is the slowest
  EXPECT_EQ(state.label(), "watching at half speed");
  // More presses than it takes to reach the top from half speed, so the upper end of the range is
  // tested too.
  for (int i = 0; i < 6; ++i) apply_watch_key(state, WatchKey::Faster, 0);
  EXPECT_EQ(state.speed(), 8);  // eight times the fastest
  apply_watch_key(state, WatchKey::Pause, 0);
  EXPECT_EQ(state.label(), "watching at 8x, paused");
  // The text follows the notices passed in; without them, as above, it is English.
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
    // A pending seek would be the starting point of the next one, so it is cleared to make each
    // case count from now. The ticks are unsigned, which is why going back from 50 has to stop at
    // 0 and not wrap round.
    state.seek_to.reset();
    apply_watch_key(state, key, now);
    EXPECT_EQ(state.seek_to, target) << now;
  }
  apply_watch_key(state, WatchKey::Forward, 5000);  // from the seek under way (to 0), not from tick 5000
  apply_watch_key(state, WatchKey::Forward, 5000);
  // The last case left a seek to 0 pending, so two presses give two steps from there.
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
