// The replay verifier: plays one recorded game in virtual time, within hard limits, and tells what it scored.
#include "replay/replay_verifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "data/data_list.h"
#include "game/screen.h"
#include "media/script.h"
#include "platform/font.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"
#include "platform/utf8.h"
#include "replay/frame_fingerprint.h"
#include "replay/json_text.h"
#include "replay/replay_file.h"
#include "replay/replay_play.h"
#include "shell/program.h"

namespace rebote {

namespace {

// After the game, the replay is played on this long past its last key (ten seconds), to see that no second
// game starts: the menu lets the tune's last notes out before it starts one.
constexpr uint64_t AFTER_LAST_KEY_TICKS = 182;
// Carried by RunEnded when a run is refused. ReplayPlay::play() drops the code, so the refusal
// reaches the caller through the result's reason.
constexpr int EXIT_REFUSED = 1;
constexpr std::string_view DATA_FILE_NAMES[] = {"PINCHA.BIN", "TECLAINT.BIN"};
constexpr std::string_view CUT_SHORT = "the replay ends before its game and name entry are done";

// The screens a game goes on to when it is over: won, or lost.
constexpr bool ends_game(Screen screen) { return screen == Screen::ENHORABUENA || screen == Screen::GAME_END; }

// "ten minutes", "two hours", "a minute": the limits as a reader of the README counts them.
std::string seconds_text(double seconds) {
  char text[48];
  // The largest unit that divides the time evenly is used: 7200 gives "2 hours", 5400 gives "90
  // minutes", and 90 falls through to "90 seconds".
  if (seconds >= 3600 && std::fmod(seconds, 3600) == 0) {
    std::snprintf(text, sizeof text, "%.0f hour%s", seconds / 3600, seconds == 3600 ? "" : "s");
  } else if (seconds >= 60 && std::fmod(seconds, 60) == 0) {
    std::snprintf(text, sizeof text, "%.0f minute%s", seconds / 60, seconds == 60 ? "" : "s");
  } else {
    std::snprintf(text, sizeof text, "%g seconds", seconds);
  }
  return text;
}

// Where the replay has got to.
enum class Stage { BeforeGame, InGame, NameEntry, Finished };

std::filesystem::path this_executable() {
  std::error_code error;
  // The link to the running program on Linux. The error_code overload keeps a failed read from
  // throwing; the caller gets an empty path instead.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

// One verification: the host the machine runs on, the trace it reports to and the store its record goes to.
class VerifierRun final : public Host, public TraceSink, public RecordStore {
 public:
  // The limits and the result are held by reference and must outlive the run. The limits are
  // turned into ticks once, as clock_tick() compares them on every tick.
  VerifierRun(std::vector<ScriptEvent> script, const VerifyLimits& limits, VerifyResult& result)
      : script_(std::move(script)),
        limits_(limits),
        menu_limit_(limits.menu_ticks()),
        game_limit_(limits.game_ticks()),
        paused_limit_(limits.paused_ticks()),
        result_(result) {}

  // Must come before the machine starts, as the callbacks use view_ unchecked; ReplayPlay's
  // constructor calls it before play() can run.
  void watch(const ProgramView& view) { view_ = &view; }

  void clock_tick(Machine& machine, uint64_t tick) override {
    script_.play_until(tick, [&machine](const KeyEvent& key) { machine.key_event(key); });
    // Long enough after the last key for what it set off to be done: whatever waits for a key now waits for ever.
    const bool keys_left = tick < script_.last_tick() + AFTER_LAST_KEY_TICKS;
    // Each tick is charged to one budget by where the run stands: the pause, the game, or
    // everything outside it. refuse() and over_limit() throw, so nothing below them runs.
    if (stage_ == Stage::InGame && view_->paused()) {
      if (!keys_left) refuse(std::string(CUT_SHORT) + ": its game is paused with no key left to go on");
      // Counted before comparing, so the limit itself is still allowed: with a limit of 3 ticks,
      // the fourth paused tick is refused. The count is not reset between pauses.
      if (++paused_ticks_ > paused_limit_) over_limit("the game stays paused", limits_.max_paused_seconds, keys_left);
    } else if (stage_ == Stage::InGame) {
      // Paused ticks are taken out of the elapsed time: a game started at tick 1000 with 200 ticks
      // paused has run 300 at tick 1500. Running out of keys is no refusal by itself here, as a
      // game under way can still reach its end without them.
      if (tick - game_start_tick_ - paused_ticks_ > game_limit_) {
        over_limit("the game runs", limits_.max_game_seconds, keys_left);
      }
    } else {
      if (!keys_left && stage_ == Stage::BeforeGame) refuse("the replay holds no game");
      if (!keys_left && stage_ == Stage::NameEntry) refuse(std::string(CUT_SHORT) + ": no key left for its name");
      // The menus before the game, the name entry and the wait after it all draw on this one
      // count.
      if (++menu_ticks_ > menu_limit_) over_limit("the replay stays outside the game", limits_.max_menu_seconds, keys_left);
    }
    // Once the game is finished the program is left running until end_tick_, so that
    // game_started() can catch a second game set off by the remaining keys.
    if (stage_ == Stage::Finished && tick >= end_tick_) throw RunEnded(0);
  }
  void waited(Machine&) override {}
  void speaker(uint64_t, uint16_t) override {}
  void entry_taken(uint64_t, const ToneEntry&) override {}

  void screen(uint64_t tick, Screen screen) override {
    if (screen == Screen::JUGAR) return game_started(tick);
    if (screen == Screen::PHASE_CLEARED && stage_ == Stage::InGame) ++result_.phases_cleared;
    // The order of these tests matters. A game that goes straight to GAME_END becomes NameEntry
    // here and has its score read again by the next line, to the same effect; one that reaches
    // ENHORABUENA first has it read again if GAME_END follows, and the later value stands.
    if (ends_game(screen) && stage_ == Stage::InGame) game_over(tick);
    if (screen == Screen::GAME_END && stage_ == Stage::NameEntry) take_score();
    if (screen == Screen::MAIN_MENU && stage_ == Stage::NameEntry) game_finished(tick);
    // Only a game in progress is refused here. In the other stages the screen passes, and
    // conclude() judges by the stage reached.
    if (screen == Screen::TERMINAR && stage_ == Stage::InGame) refuse("the game was left with Esc before it ended");
  }

  void frame(const FrameRecord& record) override {
    // Menu and name entry frames stay out of the fingerprint, so it depends on the game's own
    // frames only.
    if (stage_ == Stage::InGame) fingerprint_.add(record);
  }

  bool save(const RecordTable&) override {
    // Nothing is written, yet the program is told the save worked. The flag lets game_finished()
    // know that there is a name to report.
    record_made_ = true;
    return true;
  }

  // What the run came to once the program has stopped.
  void conclude() {
    // A reason already set by refuse() or by a run-time error wins, even if the game had reached
    // Finished. The verdict starts as Invalid and becomes Valid only below.
    if (!result_.reason.empty()) return;
    if (stage_ == Stage::BeforeGame) {
      result_.reason = "the replay holds no game";
    } else if (stage_ != Stage::Finished) {
      result_.reason = CUT_SHORT;
    } else {
      result_.verdict = VerdictKind::Valid;
    }
  }

  [[noreturn]] void refuse(std::string reason) {
    // The reason has to be stored before the throw, since the exception carries only the exit
    // code.
    result_.reason = std::move(reason);
    throw RunEnded(EXIT_REFUSED);
  }

 private:
  // A limit passed: with keys still to come the replay is too long; with none, it was cut short where it
  // could only wait.
  [[noreturn]] void over_limit(std::string_view what, double seconds, bool keys_left) {
    // With the default limits and keys left, a long game reads "the game runs past the limit of 2
    // hours of virtual time".
    if (!keys_left) refuse(std::string(CUT_SHORT) + " (" + std::string(what) + " on with no key left)");
    refuse(std::string(what) + " past the limit of " + seconds_text(seconds) + " of virtual time");
  }

  void game_started(uint64_t tick) {
    // A start in any later stage is refused, so the stages only move forward and the start tick is
    // set once.
    if (stage_ != Stage::BeforeGame) refuse("the replay holds two games: a second one starts after the first");
    stage_ = Stage::InGame;
    game_start_tick_ = tick;
  }

  void game_over(uint64_t tick) {
    // Leaving InGame first means frame() adds nothing more once the digest has been taken below.
    stage_ = Stage::NameEntry;
    // Pauses are included here, unlike in the limit check: a game from tick 1000 to 1500 with 200
    // ticks paused lasts 500.
    result_.game_ticks = tick - game_start_tick_;
    result_.game_seconds = static_cast<double>(result_.game_ticks) / CLOCK_TICKS_PER_SECOND;
    // Read as the game ends, so whatever is pressed during the name entry does not count.
    result_.assisted = view_->assists_used() != 0;
    result_.fingerprint = fingerprint_.hex_digest();
    take_score();
  }

  void take_score() {
    result_.score = view_->score();
    result_.lives_left = std::max<int>(0, view_->VIDAS());  // the count runs to -1 as the last ball is lost
  }

  void game_finished(uint64_t tick) {
    stage_ = Stage::Finished;
    if (record_made_) result_.name = name_text(view_->player_name());
    // A key due on this very tick or later keeps the run going. If the menu returns at tick 5000,
    // a last key at 4990 ends it at once, while one at 5000 sets the end to 5182.
    if (script_.last_tick() < tick) throw RunEnded(0);  // no key left: nothing more can happen
    end_tick_ = script_.last_tick() + AFTER_LAST_KEY_TICKS;
  }

  // The name as typed (code page 437) in UTF-8.
  static std::string name_text(std::string_view typed) {
    std::string text;
    // The cast matters where char is signed: the byte 0xA5 must index entry 165, not -91.
    for (const char c : typed) append_utf8(text, CP437_UNICODE[static_cast<unsigned char>(c)]);
    return text;
  }

  ScriptReplay script_;
  // Kept beside the tick counts because the refusal messages give the limits in seconds.
  const VerifyLimits& limits_;
  const uint64_t menu_limit_;
  const uint64_t game_limit_;
  const uint64_t paused_limit_;
  VerifyResult& result_;
  const ProgramView* view_ = nullptr;
  Stage stage_ = Stage::BeforeGame;
  uint64_t game_start_tick_ = 0;
  uint64_t menu_ticks_ = 0;
  // Serves twice: checked against the pause limit, and subtracted from the game's running time.
  uint64_t paused_ticks_ = 0;
  // Meaningful only in the Finished stage, once game_finished() has set it.
  uint64_t end_tick_ = 0;
  bool record_made_ = false;
  FrameFingerprint fingerprint_;
};

// The head and the keys of a replay; false with `result.reason` saying why it cannot be played.
bool read_replay(std::string_view text, const VerifyLimits& limits, ReplayHeader& header,
                 std::vector<ScriptEvent>& script, VerifyResult& result) {
  // Checked before any parsing, so an oversized text costs no more than this comparison. A text of
  // exactly max_bytes passes.
  if (text.size() > limits.max_bytes) {
    result.reason = "the replay is larger than " + std::to_string(limits.max_bytes) + " bytes";
    return false;
  }
  std::string error;
  if (!read_replay_header(text, header, error)) {
    result.reason = error;
    return false;
  }
  // Filled in before the checks, so that a refusal for format or version still tells which version
  // the replay names.
  result.game_version = header.game_version;
  if (!header.present) {
    result.reason = "not a replay: it has no replay-format line";
  } else if (header.format != REPLAY_FORMAT) {
    result.reason = "a replay of format " + std::to_string(header.format) + "; this verifier reads format " +
                    std::to_string(REPLAY_FORMAT);
  } else if (header.game_version != this_game_version()) {
    result.reason = "a replay of another version of the game (this is " + std::string(this_game_version()) + ")";
  }
  // The checks above only set a reason, the first that applies; the keys are parsed only when none
  // did.
  if (!result.reason.empty()) return false;
  ScriptError problem;
  script = parse_script(text, problem);
  if (problem.line != 0) result.reason = "line " + std::to_string(problem.line) + ": " + problem.message;
  return result.reason.empty();
}

// A run that plays its keys until the program starts its first game, or with `to_its_end` until that game is
// over.
class GameStartRun final : public Host, public TraceSink {
 public:
  GameStartRun(std::vector<ScriptEvent> script, uint64_t limit, bool to_its_end)
      : script_(std::move(script)), limit_(limit), to_its_end_(to_its_end) {}

  void clock_tick(Machine& machine, uint64_t tick) override {
    script_.play_until(tick, [&machine](const KeyEvent& key) { machine.key_event(key); });
    // Ends a run that never gets where it should. The ticks not reached stay empty, which is how
    // the callers tell this end from a successful one.
    if (tick > limit_) throw RunEnded(0);
  }
  void waited(Machine&) override {}
  void speaker(uint64_t, uint16_t) override {}
  void entry_taken(uint64_t, const ToneEntry&) override {}
  void screen(uint64_t tick, Screen screen) override {
    // Only the first start is noted; a later JUGAR does not move it.
    if (screen == Screen::JUGAR && !game_tick_) {
      game_tick_ = tick;
      if (!to_its_end_) throw RunEnded(0);
    }
    // Requiring a start first means that end_tick_ is never set without game_tick_, which
    // first_game_length() relies on.
    if (game_tick_ && ends_game(screen)) {
      end_tick_ = tick;
      throw RunEnded(0);
    }
  }
  void frame(const FrameRecord&) override {}

  std::optional<uint64_t> game_tick() const { return game_tick_; }
  std::optional<uint64_t> end_tick() const { return end_tick_; }

 private:
  ScriptReplay script_;
  uint64_t limit_;
  bool to_its_end_;
  std::optional<uint64_t> game_tick_;
  std::optional<uint64_t> end_tick_;
};

}  // namespace

std::optional<uint64_t> first_game_tick(std::string_view script,
                                        const std::vector<std::filesystem::path>& data_folders) {
  ScriptError problem;
  std::vector<ScriptEvent> events = parse_script(script, problem);
  if (problem.line != 0) return std::nullopt;
  // This run keeps no records and reads no replay head, so the program is built here directly, not
  // through ReplayPlay.
  GameStartRun run(std::move(events), VerifyLimits{}.menu_ticks(), false);
  Machine machine(run, DATA_LIST(), Files(data_folders));
  Program program(machine, &run);
  try {
    machine.start();
    program.run();
  } catch (const RunEnded&) {
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
  return run.game_tick();
}

std::optional<uint64_t> first_game_length(std::string_view replay_text, const GameData& data) {
  ScriptError problem;
  std::vector<ScriptEvent> events = parse_script(replay_text, problem);
  if (problem.line != 0) return std::nullopt;
  const VerifyLimits limits;
  // One limit covers the whole run: by default 600 + 7200 = 7800 seconds, pauses included, with no
  // separate counts as in VerifierRun.
  GameStartRun run(std::move(events), VerifyLimits::ticks_of(limits.max_menu_seconds + limits.max_game_seconds), true);
  Machine machine(run, DATA_LIST(), data.files());
  Program program(machine, &run);
  try {
    machine.start();
    program.run();
  } catch (const RunEnded&) {
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
  if (!run.end_tick()) return std::nullopt;
  // An end implies a start, so game_tick() can be dereferenced unchecked.
  return *run.end_tick() - *run.game_tick();
}

std::optional<GameData> GameData::load(const std::vector<std::filesystem::path>& folders, std::string& error) {
  try {
    GameData data;
    // Both files are read whole up front. Copies of this GameData share the one constant block
    // through the pointer, with no second read.
    data.files_ = std::make_shared<const DataFiles>(Files(folders).read_whole(DATA_FILE_NAMES));
    return data;
  } catch (const RuntimeError& failed) {
    error = std::string("the game's data files cannot be read: ") + failed.what();
  } catch (const std::bad_alloc&) {
    error = "no memory for the game's data files";
  }
  return std::nullopt;
}

std::optional<GameData> GameData::load_as_the_game_does(std::string& error) {
  return load(default_data_folders(this_executable()), error);
}

VerifyResult verify_replay(std::string_view replay_text, const GameData& data, const VerifyLimits& limits) {
  VerifyResult result;
  try {
    ReplayHeader header;
    std::vector<ScriptEvent> script;
    if (!read_replay(replay_text, limits, header, script, result)) return result;
    // Declared before the replay, whose machine and program use it, so that it is destroyed after
    // them. `script` is spent from here on.
    VerifierRun run(std::move(script), limits, result);
    ReplayPlay replay(run, header, data);
    try {
      replay.play();
    } catch (const RuntimeError& error) {
      // Missing data is no fault of the replay, so it gives a Fault; any other run-time error of
      // the game makes the replay Invalid.
      const bool data_missing = error.number() == ErrorNumber::FileNotFound || error.place() == ErrorPlace::LoadBlock;
      result.verdict = data_missing ? VerdictKind::Fault : VerdictKind::Invalid;
      result.reason = data_missing ? "the game's data files cannot be read"
                                   : "the game stopped with error " + std::to_string(static_cast<int>(error.number()));
    }
    // After an Invalid run-time error the reason is already set and conclude() leaves it alone.
    if (result.verdict != VerdictKind::Fault) run.conclude();
  } catch (const std::bad_alloc&) {
    result.verdict = VerdictKind::Fault;
    result.reason = "no memory to verify the replay";
  }
  // A refused run may have filled in some fields already: one refused for a second game holds the
  // first game's score and fingerprint. They are dropped here so that nobody takes them for a
  // verified game.
  if (!result.valid()) {
    VerifyResult refused;  // its reason, and nothing of a game
    refused.verdict = result.verdict;
    refused.reason = std::move(result.reason);
    refused.game_version = std::move(result.game_version);
    result = std::move(refused);
  }
  return result;
}

// The data files are read again on each call; to verify many replays, load a GameData once and use
// the other overload.
VerifyResult verify_replay(std::string_view replay_text, const VerifyLimits& limits) {
  std::string error;
  const std::optional<GameData> data = GameData::load_as_the_game_does(error);
  if (data) return verify_replay(replay_text, *data, limits);
  VerifyResult result;
  result.verdict = VerdictKind::Fault;
  result.reason = error;
  return result;
}

std::string verify_result_json(const VerifyResult& result) {
  std::string out = "{\"valid\":";
  out += result.valid() ? "true" : "false";
  // "fault" and "reason" appear only when they apply, while the fields from "score" on are written
  // for every verdict, with their defaults when the replay was refused.
  if (result.verdict == VerdictKind::Fault) out += ",\"fault\":true";
  if (!result.valid()) {
    out += ",\"reason\":";
    out += json_string(result.reason);
  }
  out += ",\"score\":" + std::to_string(result.score) + ",\"name\":";
  out += json_string(result.name);
  out += ",\"phases_cleared\":" + std::to_string(result.phases_cleared);
  out += ",\"lives_left\":" + std::to_string(result.lives_left);
  out += std::string(",\"assisted\":") + (result.assisted ? "true" : "false");
  out += ",\"game_ticks\":" + std::to_string(result.game_ticks);
  char seconds[32];
  // Two fixed decimals, so 12.5 is written as 12.50.
  std::snprintf(seconds, sizeof seconds, "%.2f", result.game_seconds);
  out += ",\"game_seconds\":";
  out += seconds;
  out += ",\"fingerprint\":";
  out += json_string(result.fingerprint);
  out += ",\"game_version\":";
  out += json_string(result.game_version);
  out += "}";
  return out;
}

}  // namespace rebote
