// The one start-up sequence of every host: the script, the trace, the host's outputs, the machine, the program,
// the high scores and kept keys, the main flow and the finish.
#include "session/session.h"

#include <cstdlib>
#include <ctime>
#include <optional>

#include "adapters/record_file.h"
#include "adapters/safe_save.h"
#include "adapters/trace_writer.h"
#include "data/data_list.h"
#include "game/screen.h"
#include "media/safe_text.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"
#include "replay/replay_keeper.h"
#include "replay/replay_verifier.h"
#include "session/script_file.h"
#include "session/stop_signal.h"
#include "shell/program.h"
#include "shell/run.h"
#include "texts/catalog.h"

namespace rebote {

namespace {

constexpr double RUN_LOCK_WAIT_SECONDS = 0.05;
constexpr std::string_view DATA_FILES[] = {"PINCHA.BIN", "TECLAINT.BIN"};

// The control keys kept between runs: read at the start, written at the end if they changed.
class KeptKeys {
 public:
  KeptKeys(std::filesystem::path path, std::ostream& errors) : path_(std::move(path)), errors_(errors) {
    if (path_.empty()) return;
    std::string error;
    const std::optional<std::string> text = read_small_file(path_, error);
    if (!error.empty()) {
      report_foreign(error);
    } else if (text && !(keys_ = parse_keys(*text))) {
      report_foreign(safe_name(path_.string()) + " does not hold the four control keys");
    }
  }

  // Hands the kept keys to the program, which takes them in place of the defaults at start-up.
  void give_to(Program& program, bool default_keys) const {
    if (keys_ && !default_keys) program.start_with_keys(*keys_);
  }

  // Keeps the program's keys if they are not those it started with, waiting for another run's lock with
  // `patience`. False when they could not be kept.
  bool keep_from(const ProgramView& program, const LockPatience& patience) const {
    const std::optional<ControlKeyScans>& starting_keys = program.starting_keys();
    if (path_.empty() || foreign_ || !starting_keys) return true;
    const ControlKeyScans now = program.control_scans();
    if (now == *starting_keys) return true;
    std::string error;
    if (write_file_whole(path_, keys_text(now), error, {patience, keys_replaceable})) return true;
    errors_ << "rebote: the keys are not kept: " << error << "\n";
    return false;
  }

 private:
  void report_foreign(const std::string& why) {
    foreign_ = true;
    errors_ << "rebote: " << why << "; left as it is, and the keys of this run are not kept\n";
  }

  std::filesystem::path path_;
  std::ostream& errors_;
  std::optional<ControlKeyScans> keys_;
  bool foreign_ = false;
};

// After the main flow, a save waits for another run's lock in short slices that keep the host going (its
// window drawn and its events taken); a stop signal, a closed window or LOCK_WAIT_SECONDS end the wait.
class EndWait {
 public:
  EndWait(Machine& machine, Host& host) : machine_(machine), host_(host) {}
  LockPatience patience() {
    return patience_for(LOCK_WAIT_SECONDS, [this] { return go_on(); });
  }
  // The status a stop or a closed window gave the run while it waited.
  std::optional<int> ended() const { return ended_; }

 private:
  bool go_on() {
    if (ended_) return false;
    try {
      end_run_if_stopped();
      host_.waited(machine_);
      return true;
    } catch (const RunEnded& end) {
      ended_ = end.exit_status();
      return false;
    }
  }

  Machine& machine_;
  Host& host_;
  std::optional<int> ended_;
};

// Reads the script; on failure says why and returns the exit status.
std::optional<int> load_script(const std::string& path, std::vector<ScriptEvent>& script, ReplayHeader& header,
                               std::ostream& errors) {
  if (path.empty()) return std::nullopt;
  std::string error;
  if (read_script_file(path, script, header, error) != ScriptRead::Ok) {
    errors << "rebote: " << error << "\n";
    return EXIT_BAD_USAGE;
  }
  if (header.present && header.game_version != this_game_version()) {
    errors << "rebote: " << safe_name(path) << " is a replay of game version " << safe_quote(header.game_version)
           << " and this is " << this_game_version() << ": it may play otherwise\n";
  }
  return std::nullopt;
}

// A replay starts from the table and the keys of its head, and keeps neither: the run's own are left as they are.
RecordTable start_as_replayed(const ReplayHeader& header, const RunPlan& plan, Program& program, std::ostream& errors) {
  program.start_with_keys(*header.keys);
  if (header.random_state) program.start_games_with_random_state(*header.random_state);
  if (!plan.records_path.empty() && !plan.make_records_folder) {
    errors << "rebote: the replay's own high-score table is played; " << safe_name(plan.records_path.string())
           << " is left as it is\n";
  }
  return *header.table;
}

// Opens the trace, if the run writes one; on failure says why and returns the exit status. A trace that is a
// FIFO waits in its open for a reader; a stop signal then ends the run by that signal instead.
std::optional<int> open_trace(const std::string& path, std::optional<TraceWriter>& trace, std::ostream& errors) {
  if (path.empty()) return std::nullopt;
  std::string error;
  trace.emplace(path, error);
  if (trace->ok()) return std::nullopt;
  if (stop_signal() != 0) die_of_stop_signal();
  errors << "rebote: " << error << "\n";
  return EXIT_BAD_USAGE;
}

// With a high-score file, the run's table comes from it (and goes back to it through `record_file`).
RecordTable load_records(const RunPlan& plan, std::optional<RecordFile>& record_file, std::ostream& errors) {
  RecordTable table;
  if (plan.records_path.empty()) return table;
  if (plan.make_records_folder) {
    std::string error;
    if (!make_folders(plan.records_path.parent_path(), error)) {
      errors << "rebote: " << error << "; the high scores last as long as the run\n";
      return table;
    }
  }
  record_file.emplace(plan.records_path, errors);
  // During the run a save waits no longer than a frame for a lock another run holds; then the scores wait.
  record_file->wait_for_lock_by(patience_for(RUN_LOCK_WAIT_SECONDS));
  record_file->load(table);
  return table;
}

// Every finished game kept as a replay. The first game of the run: the head of the run (its starting keys and
// table) and the keys the host has handed over until the game and its name entry are done. A later game: the
// keys, the table and the random sequence's place at its start, and its own keys after a lead-in that takes a
// fresh program to the game. The reports go on to the host's trace.
class GameKeeper final : public TraceSink {
 public:
  GameKeeper(const RunPlan& plan, SessionHost& host, TraceSink* next, std::ostream& errors)
      : folder_(plan.replays_folder),
        data_folders_(plan.data_folders),
        random_state_(plan.games_random_state),
        host_(host),
        next_(next),
        errors_(errors) {}

  void start(const ProgramView& view, const Machine& machine, const RecordTable& table) {
    view_ = &view;
    machine_ = &machine;
    table_ = table;
  }

  void screen(uint64_t tick, Screen screen) override {
    if (screen == Screen::JUGAR) game_started(tick);
    if (screen == Screen::GAME_END || screen == Screen::ENHORABUENA) playing_ = false;
    if (screen == Screen::GAME_END) {
      game_ended_ = true;
      score_ = view_->score();
      saves_before_ = view_->records_saved();
    } else if (screen == Screen::MAIN_MENU && game_ended_) {
      game_ended_ = false;
      keep();
    }
    if (next_ != nullptr) next_->screen(tick, screen);
  }
  void frame(const FrameRecord& record) override {
    if (playing_) tell_progress();
    if (next_ != nullptr) next_->frame(record);
  }

 private:
  // What a game started from, noted as the program enters it.
  struct GameStart {
    uint64_t tick = 0;
    ControlKeyScans keys{};
    RecordTable table;
    uint32_t random_state = 0;
  };

  void game_started(uint64_t tick) {
    playing_ = true;
    progress_told_.reset();
    host_.game_started();
    if (games_started_++ == 0) return;
    later_game_ = GameStart{tick, view_->control_scans(), view_->records(), machine_->random_state()};
  }

  // The replay of the game just finished; empty when there is none to give. Should the lead-in start no game
  // (the data files gone since the start), a later game is kept with the whole session's keys as well.
  std::string replay() {
    if (later_game_ && !lead_in_game_tick_) lead_in_game_tick_ = first_game_tick(replay_lead_in(), data_folders_);
    if (!later_game_ || !*lead_in_game_tick_) {
      const std::optional<ControlKeyScans>& keys = view_->starting_keys();
      return keys ? replay_header_text(*keys, table_, random_state_) + host_.recorded_keys() : std::string();
    }
    return replay_header_text(later_game_->keys, later_game_->table, later_game_->random_state) +
           one_game_keys(host_.recorded_keys(), later_game_->tick, **lead_in_game_tick_);
  }

  // The game's replay so far, about once a second of its clock, with the tick of the replay's clock it stands at.
  void tell_progress() {
    static constexpr uint64_t PROGRESS_EVERY_TICKS = 18;
    const uint64_t tick = machine_->tick();
    if (progress_told_ && tick < *progress_told_ + PROGRESS_EVERY_TICKS) return;
    progress_told_ = tick;
    const std::string so_far = replay();
    if (so_far.empty()) return;
    const bool moved = later_game_ && *lead_in_game_tick_;
    host_.game_progress(so_far, moved ? tick - later_game_->tick + **lead_in_game_tick_ : tick);
  }

  void keep() {
    const std::string replay = this->replay();
    if (replay.empty()) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string error;
    std::filesystem::path path;
    if (!folder_.empty()) {
      path = keep_replay(folder_, replay, score_, view_->records_saved() > saves_before_, local, error);
      if (path.empty()) errors_ << "rebote: the game is not kept as a replay: " << error << "\n";
    }
    host_.game_finished(replay, path);
  }

  std::filesystem::path folder_;
  std::vector<std::filesystem::path> data_folders_;
  std::optional<uint32_t> random_state_;  // every game's, when the run has one
  SessionHost& host_;
  TraceSink* next_;
  std::ostream& errors_;
  const ProgramView* view_ = nullptr;
  const Machine* machine_ = nullptr;
  RecordTable table_;
  bool game_ended_ = false;
  int score_ = 0;
  uint64_t saves_before_ = 0;
  long games_started_ = 0;
  bool playing_ = false;                   // a game is in play (its name entry not yet)
  std::optional<uint64_t> progress_told_;  // the tick its progress was last told at
  std::optional<GameStart> later_game_;                       // the game in play, when it is not the first
  std::optional<std::optional<uint64_t>> lead_in_game_tick_;  // the tick the lead-in starts its game at, once known
};

}  // namespace

RunPlan headless_plan(const SessionOptions& options, const std::filesystem::path& executable) {
  RunPlan plan;
  plan.script_path = options.script_path;
  plan.trace_path = options.trace_path;
  plan.records_path = options.records_path;
  plan.data_folders = default_data_folders(
      executable, options.data_dir.empty() ? std::nullopt : std::optional<std::filesystem::path>(options.data_dir));
  if (!options.language.empty()) plan.language = options.language;
  return plan;
}

WindowNotices window_notices(std::string_view language) {
  const Catalog texts = Catalog::of(language).value_or(Catalog());
  return {texts[Text::WINDOW_SCREENSHOT_SAVED], texts[Text::WINDOW_NO_SCREENSHOT], texts[Text::WINDOW_WATCHING],
          texts[Text::WINDOW_HALF_SPEED],       texts[Text::WINDOW_PAUSED],        texts[Text::WINDOW_PLAYING],
          texts[Text::WINDOW_SOUND_OFF],        texts[Text::WINDOW_SOUND_ON],      texts[Text::WINDOW_GAME_KEPT],
          texts[Text::WINDOW_BOARD_TOOK],       texts[Text::WINDOW_BOARD_RANK],    texts[Text::WINDOW_BOARD_LIVE],
          texts[Text::WINDOW_BOARD_REFUSED],    texts[Text::WINDOW_BOARD_NO_ANSWER], texts[Text::WINDOW_WATCH_END],
          texts[Text::WINDOW_POINTS]};
}

std::string environment_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

RunPlan window_plan(const SessionOptions& options, const std::filesystem::path& executable,
                    const SavedDataFolders& folders, std::string_view locale) {
  RunPlan plan = headless_plan(options, executable);
  if (options.language.empty()) plan.language = language_of_locale(locale);
  if (!options.no_records && options.records_path.empty() && !folders.data.empty()) {
    plan.records_path = folders.data / RECORDS_FILE_NAME;
    plan.make_records_folder = true;
  }
  if (!folders.data.empty()) plan.keys_path = folders.data / KEYS_FILE_NAME;
  if (!folders.config.empty()) plan.settings_path = folders.config / SETTINGS_FILE_NAME;
  if (options.watch) {  // a replay watched keeps nothing
    plan.records_path.clear();
    plan.make_records_folder = false;
    plan.keys_path.clear();
    return plan;
  }
  plan.keep_games = true;
  if (!options.no_records && !folders.data.empty()) plan.replays_folder = folders.data / REPLAYS_FOLDER_NAME;
  plan.default_keys = options.default_keys;
  return plan;
}

std::string unkept_data_note(const SessionOptions& options, const SavedDataFolders& folders) {
  if (!folders.data.empty()) return {};
  const bool records_kept = options.no_records || !options.records_path.empty();
  return std::string("no folder to keep ") + (records_kept ? "the redefined keys" : "the high scores and keys") +
         " in (neither XDG_DATA_HOME nor HOME names an absolute folder): this run keeps them in memory only";
}

namespace {

std::vector<NamedFile> run_inputs(const RunPlan& plan) {
  std::vector<NamedFile> inputs;
  if (!plan.script_path.empty()) inputs.push_back({"--script", plan.script_path});
  for (const auto& folder : plan.data_folders) {
    for (const std::string_view name : DATA_FILES) inputs.push_back({"the data file", (folder / name).string()});
  }
  if (!plan.keys_path.empty()) inputs.push_back({"the kept keys", plan.keys_path.string()});
  if (!plan.settings_path.empty()) inputs.push_back({"the settings file", plan.settings_path.string()});
  return inputs;
}

std::vector<NamedFile> run_outputs(const SessionOptions& options, const RunPlan& plan) {
  std::vector<NamedFile> outputs;
  const auto add = [&outputs](std::string_view option, const std::string& path) {
    if (!path.empty()) outputs.push_back({std::string(option), path});
  };
  add("--records", plan.records_path.string());
  if (!outputs.empty()) outputs.back().folder_made = true;  // the records file makes its folder at its first save
  add("--trace", options.trace_path);
  add("--record", options.record_path);
  add("--audio-log", options.audio_log_path);
  add("--wav", options.wav_path);
  for (const auto& shot : options.screenshots) add("--screenshot", shot.second);
  return outputs;
}

}  // namespace

std::string check_run_files(const SessionOptions& options, const RunPlan& plan) {
  const std::vector<NamedFile> outputs = run_outputs(options, plan);
  if (std::string problem = find_missing_folder(outputs); !problem.empty()) return problem;
  return options.text_ticks.empty() ? find_clobbering(outputs, run_inputs(plan))
                                    : find_clobbering_with_stdout(outputs, run_inputs(plan));
}

int run_session(const RunPlan& plan, SessionHost& host, std::ostream& errors) {
  std::optional<Catalog> texts = Catalog::of(plan.language);
  if (!texts) {
    errors << "rebote: no texts in the language " << safe_quote(plan.language) << "\n";
    return EXIT_BAD_USAGE;
  }
  std::vector<ScriptEvent> script;
  ReplayHeader header;
  if (const std::optional<int> failed = load_script(plan.script_path, script, header, errors)) return *failed;
  std::optional<TraceWriter> trace;
  if (const std::optional<int> failed = open_trace(plan.trace_path, trace, errors)) return *failed;
  std::string error;
  if (!host.open(std::move(script), error)) {
    errors << "rebote: " << error << "\n";
    return EXIT_BAD_USAGE;
  }
  Machine machine(host.host(), DATA_LIST(), Files(plan.data_folders, end_run_if_stopped));
  std::optional<GameKeeper> game_keeper;
  if (plan.keep_games) game_keeper.emplace(plan, host, trace ? &*trace : nullptr, errors);
  Program program(machine,
                  game_keeper ? static_cast<TraceSink*>(&*game_keeper)
                  : trace     ? &*trace
                              : nullptr,
                  std::move(*texts));
  const ProgramView& view = program.view();
  host.watch(RunningProgram{view, machine, trace ? &*trace : nullptr});
  std::optional<RecordFile> record_file;
  const bool replayed = header.present;
  const KeptKeys kept_keys(replayed ? std::filesystem::path() : plan.keys_path, errors);
  RecordTable table;
  if (replayed) {
    table = start_as_replayed(header, plan, program, errors);
  } else {
    table = load_records(plan, record_file, errors);
    kept_keys.give_to(program, plan.default_keys);
  }
  if (plan.games_random_state && !replayed) program.start_every_game_with_random_state(*plan.games_random_state);
  program.start_with_records(table, record_file ? &*record_file : nullptr);
  if (game_keeper) game_keeper->start(view, machine, table);
  int status = run_main_flow(machine, program, errors);
  EndWait end_wait(machine, host.host());
  if (record_file) record_file->finish_saves(end_wait.patience());
  const bool keys_kept = kept_keys.keep_from(view, end_wait.patience());
  if (end_wait.ended() && status == 0) status = *end_wait.ended();  // a stop while a save waited
  if (record_file && record_file->save_failed() && status == 0) status = EXIT_WRITE_FAILED;  // said as it failed
  if (!keys_kept && status == 0) status = EXIT_WRITE_FAILED;
  if (!host.finish(machine, error)) {
    errors << "rebote: " << error << "\n";
    if (status == 0) status = EXIT_WRITE_FAILED;
  }
  if (trace && !trace->finish(error)) {
    errors << "rebote: " << error << "\n";
    if (status == 0) status = EXIT_WRITE_FAILED;
  }
  return status;
}

}  // namespace rebote
