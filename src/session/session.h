// The one start-up sequence of every host: the script, the trace, the host's outputs, the machine, the program,
// the high scores and kept keys, the main flow and the finish.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "media/script.h"
#include "platform/host.h"
#include "session/options.h"
#include "session/output_check.h"
#include "session/saved_data.h"

namespace rebote {

class Machine;
class ProgramView;
class TraceWriter;

// What a host is handed once the program exists, until its finish().
struct RunningProgram {
  const ProgramView& view;
  const Machine& machine;
  TraceWriter* trace = nullptr;  // the run's trace, if it writes one
};

// What a host lends the start-up sequence.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // Opens what the host writes and takes the key script; false with `error` saying why.
  virtual bool open(std::vector<ScriptEvent> script, std::string& error) = 0;
  // The machine's side of the host, once open() succeeded.
  virtual Host& host() = 0;
  // The program exists from now on until finish(); the host may read it through `running`.
  virtual void watch(const RunningProgram& running) { (void)running; }
  // The keys handed over so far, as a script (the window's record of its session); empty for a host that keeps
  // none.
  virtual std::string recorded_keys() const { return {}; }
  // A game has started (told only when the plan keeps games).
  virtual void game_started() {}
  // A game and its name entry are done: its one-game replay, and where it was kept (empty: nowhere).
  virtual void game_finished(const std::string& replay, const std::filesystem::path& path) {
    (void)replay;
    (void)path;
  }
  // About once a second while a game is played (told only when the plan keeps games): its replay so far, and
  // the clock tick of that replay the game has reached.
  virtual void game_progress(const std::string& replay, uint64_t tick) {
    (void)replay;
    (void)tick;
  }
  // The main flow has ended: writes what is pending; false with `error` naming the file and the reason.
  virtual bool finish(const Machine& machine, std::string& error) = 0;
};

// The window's own notices in the title bar, in the language of the run (UTF-8).
struct WindowNotices {
  std::string screenshot_saved;  // before the file's name
  std::string no_screenshot;     // before the reason
  std::string watching;          // a replay watched: before its speed ("2x" or half_speed)
  std::string half_speed;
  std::string paused;
  std::string playing;  // the game's pause is over
  std::string sound_off;
  std::string sound_on;
  std::string game_kept;  // before the replay file's name
  // What a world table said of a game sent to it.
  std::string board_took;       // before the rank and the live mark
  std::string board_rank;       // before the rank's number
  std::string board_live;       // the game was played live
  std::string board_refused;    // before the board's reason or the HTTP status
  std::string board_no_answer;  // before why no answer came
  std::string watch_end;        // a replay watched has come to its end
  std::string points;           // after a score
};
WindowNotices window_notices(std::string_view language);

// What the start-up sequence is told, by the command line or by a host that has none.
struct RunPlan {
  std::string script_path;
  std::string trace_path;              // empty: no trace
  std::filesystem::path records_path;  // empty: the high scores last as long as the run
  bool make_records_folder = false;    // the default place, made on first use
  std::vector<std::filesystem::path> data_folders;
  std::filesystem::path keys_path;       // where the redefined control keys are kept; empty: nowhere
  bool default_keys = false;             // start with the defaults even when keys are kept
  bool keep_games = false;               // the host is told of each game's start and end, with its replay
  std::filesystem::path replays_folder;  // where each finished game is kept as a replay; empty: nowhere
  std::string language = "es";           // the code of the language the program shows (Spanish unless told)
  std::filesystem::path settings_path;   // the settings file the run has read (an input); empty: none
  // Every game of the run starts from this random state (the day's game of a world table), and its replay
  // names it; none: the random sequence runs on from the program's start as in every run.
  std::optional<uint32_t> games_random_state;
};

// The locale's name as the C library reads it for messages: LC_ALL, else LC_MESSAGES, else LANG (the first
// that is set and not empty); empty when none is.
std::string environment_locale();

// A headless run keeps nothing it was not asked to; a window run keeps the high scores and the keys in the
// data folder unless told otherwise.
RunPlan headless_plan(const SessionOptions& options, const std::filesystem::path& executable);
// The window shows the language asked for, else that of the locale `locale` (see language_of_locale).
RunPlan window_plan(const SessionOptions& options, const std::filesystem::path& executable,
                    const SavedDataFolders& folders, std::string_view locale = {});

// Why a window run keeps its high scores or keys nowhere though not told so (no data folder can be found);
// empty when it keeps them.
std::string unkept_data_note(const SessionOptions& options, const SavedDataFolders& folders);

// What is wrong with the files the run is to write, empty when nothing: an output without a folder, two
// outputs that are one file, or an output that is an input (the standard output among the outputs when the
// run writes texts to it). Checked before any output is opened.
std::string check_run_files(const SessionOptions& options, const RunPlan& plan);

// The whole run. Returns the exit status: 0 for a normal end, 1 after a run-time or write error, 2 for a
// script that cannot be played or an output that cannot be opened, 128 + N after stop signal N.
int run_session(const RunPlan& plan, SessionHost& host, std::ostream& errors);

}  // namespace rebote
