// How far a replay still being played has got: its keys so far played to the tick its player has reached.
#include "replay/replay_progress.h"

#include <vector>

#include "data/data_list.h"
#include "media/script.h"
#include "platform/font.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"
#include "platform/utf8.h"
#include "replay/replay_file.h"
#include "replay/replay_play.h"
#include "shell/program.h"

namespace rebote {

namespace {

// The keys played up to a tick, the screens noted as the program enters them.
class ProgressRun final : public Host, public TraceSink, public RecordStore {
 public:
  ProgressRun(std::vector<ScriptEvent> script, uint64_t until, ReplayProgress& progress)
      : script_(std::move(script)), until_(until), progress_(progress) {}

  void watch(const ProgramView& view) { view_ = &view; }

  void clock_tick(Machine& machine, uint64_t tick) override {
    if (tick >= until_) throw RunEnded(0);
    script_.play_until(tick, [&machine](const KeyEvent& key) { machine.key_event(key); });
  }
  void waited(Machine&) override {}
  void speaker(uint64_t, uint16_t) override {}
  void entry_taken(uint64_t, const ToneEntry&) override {}
  void screen(uint64_t, Screen screen) override {
    if (screen == Screen::JUGAR) progress_.in_game = true;
    if (progress_.in_game && (screen == Screen::ENHORABUENA || screen == Screen::GAME_END)) progress_.game_over = true;
    if (progress_.game_over && screen == Screen::MAIN_MENU) {
      for (const char c : view_->player_name()) append_utf8(progress_.name, CP437_UNICODE[static_cast<unsigned char>(c)]);
      throw RunEnded(0);  // the game and its name entry are done: nothing after them counts
    }
  }
  void frame(const FrameRecord&) override {}
  bool save(const RecordTable&) override { return true; }  // nothing is kept

 private:
  ScriptReplay script_;
  uint64_t until_;
  ReplayProgress& progress_;
  const ProgramView* view_ = nullptr;
};

}  // namespace

ReplayProgress replay_progress(std::string_view replay_text, uint64_t until_tick, const GameData& data) {
  ReplayProgress progress;
  ReplayHeader header;
  std::string error;
  if (!read_replay_header(replay_text, header, error) || !header.present || !header.keys || !header.table)
    return progress;
  ScriptError problem;
  std::vector<ScriptEvent> script = parse_script(replay_text, problem);
  if (problem.line != 0) return progress;
  progress.readable = true;
  ProgressRun run(std::move(script), until_tick, progress);
  ReplayPlay replay(run, header, data);
  try {
    replay.play();
  } catch (const RuntimeError&) {
    progress.readable = false;
  }
  progress.score = replay.view().score();
  return progress;
}

}  // namespace rebote
