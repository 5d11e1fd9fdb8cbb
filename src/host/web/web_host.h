// The browser host: the machine's virtual time kept in step with the wall clock (or run as fast as the page
// allows), keys, touch and gamepads handed over at clock ticks, pictures and sound handed to the page, and the
// high scores and control keys kept in the page's storage.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/live/key_record.h"
#include "host/live/live_input.h"
#include "host/live/shown_picture.h"
#include "host/live/wall_clock.h"
#include "host/live/watch_controls.h"
#include "media/frame.h"
#include "media/script.h"
#include "media/sound_output.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "session/options.h"
#include "session/saved_data.h"
#include "session/session.h"

namespace rebote {

class ProgramView;
class TraceWriter;

// What lasts between visits: a text in the page's storage under `storage_key`, handed to the start-up as the
// file at `path` (in the program's memory-held files) and taken back from there when it changes.
struct KeptText {
  std::string_view storage_key;
  std::filesystem::path path;
};
// The files bear the storage keys' names, in the working folder SAVED_FOLDER, so that messages name the keys.
inline constexpr const char* SAVED_FOLDER = "/saved";
inline const KeptText KEPT_RECORDS{"rebote.records", "rebote.records"};
inline const KeptText KEPT_KEYS{"rebote.keys", "rebote.keys"};

// What the page offers the player for what the program waits for: the play buttons, the menu's choices, a key
// to go on, or typing a line (a name).
enum class PageInput { Play, Menu, AnyKey, Text };

// Behind the wall clock by up to this (a burst of work on a slow phone), live play catches up; further
// behind (a stall), its clock starts again from now.
inline constexpr std::chrono::milliseconds WEB_LONGEST_LAG{400};

// How well live play keeps up: ticks whose picture the page never got, and wall time given up far behind.
struct Pacing {
  uint64_t skipped_ticks = 0;
  double lost_ms = 0;
};

class WebHost : public Host {
 public:
  // Puts the stored texts where the start-up reads them; on failure `error` says why and ok() is false.
  WebHost(const SessionOptions& options, std::vector<ScriptEvent> script, std::string& error);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;
  bool ok() const { return unpacked_; }

  // The run is a replay watched with `state` (kept across restarts): the viewer's keys pause it, change its speed
  // and seek, none reaches the game, and nothing is kept in the page's storage.
  void watch_replay(WatchState& state);
  bool watching() const { return watch_ != nullptr; }
  // The viewer's key at key position `usage`, or a seek to `tick` (the scrub bar).
  void watch_key(uint8_t usage);
  void watch_seek(uint64_t tick);
  // A game watched as it is played: its keys after those the replay holds (the watch state's `live_until` says
  // how far they are known).
  void watch_more(const std::vector<ScriptEvent>& events) { input_.play_more(events); }
  const WatchState* watch_state() const { return watch_; }

  // The program whose control keys the pads and touch buttons press, whose saves are kept, and its trace.
  void watch(const RunningProgram& running);
  // Hands over the last sound and picture.
  void finish(const Machine& machine) { present(machine); }
  // Whether the page's storage refused the high scores (full): the run has failed.
  bool records_refused() const { return records_refused_; }

  // The keys, text, focus and pads from the page, at any time.
  LiveInput& input() { return input_; }
  // The keys handed over so far, as a script that the headless host replays to the same trace.
  std::string replay() const { return replay_.str(); }
  // False when the trace's lines so far could not be written out.
  bool flush_trace();
  // The screen as it is now, RGBA.
  const std::vector<uint8_t>& screen_now(int& width, int& height);
  uint64_t tick_now() const { return machine_ != nullptr ? machine_->tick() : 0; }
  PageInput input_state() const;
  bool paused() const;
  Pacing pacing() const;

  void clock_tick(Machine& machine, uint64_t tick) override;
  void waited(Machine& machine) override;
  void speaker(uint64_t at_clocks, uint16_t divisor) override;
  void entry_taken(uint64_t, const ToneEntry&) override {}

 private:
  void keep_pace(Machine& machine);
  bool seeking(Machine& machine);
  void hold_while_paused(Machine& machine);
  void hold_at_live_edge(Machine& machine, uint64_t tick);
  void restart_pace(uint64_t clocks);
  // The clocks the wall clock follows: the machine's, slowed or sped up while a replay is watched.
  uint64_t paced_clocks(uint64_t clocks) const;
  void let_page_run(uint64_t clocks);
  // A moment of the wall clock on the page's clock.
  static double page_ms_of(WallClock::Clock::time_point when);
  void present(const Machine& machine);
  void render_sound_until(uint64_t clocks);
  std::optional<std::string> unpack(const KeptText& kept, std::string& error);
  void note_in_replay(std::string_view what, const std::string& text);
  void keep_records();
  void keep_keys();

  SessionOptions options_;
  Machine* machine_ = nullptr;
  const ProgramView* program_ = nullptr;
  TraceWriter* trace_ = nullptr;

  WallClock wall_clock_{WEB_LONGEST_LAG};
  uint64_t wall_checked_clocks_ = 0;  // fast runs: where the clock stood when the wall clock was last read
  double page_ran_ms_ = 0;            // when the page last had its turn
  uint64_t presented_tick_ = 0;       // the tick whose picture and sound the page got last
  uint64_t skipped_ticks_ = 0;

  WatchState* watch_ = nullptr;     // the replay watched, if it is one
  uint64_t speed_from_clocks_ = 0;  // where the machine's clock stood when the speed last changed
  uint64_t clocks_ = 0;             // the machine's clock at its last look

  std::ostringstream replay_;
  KeyRecorder recorder_{replay_};
  LiveInput input_{&recorder_};

  std::optional<SoundOutput> sound_;
  std::vector<int16_t> pending_samples_;

  ShownPicture shown_;
  Frame frame_;                  // the picture last handed over,
  std::vector<uint8_t> rgba_;    // as RGBA bytes
  std::vector<RowSpan> changed_;  // the rows that changed in it
  Frame screen_;                 // the screen now, for the page's hook,
  std::vector<uint8_t> screen_rgba_;  // as RGBA bytes

  std::string kept_records_;                  // the records file as last kept in storage
  uint64_t records_kept_at_ = 0;              // the program's count of saved records when it was kept
  std::optional<ControlKeyScans> kept_keys_;  // the keys as last kept (or started with)
  uint64_t keys_kept_at_ = 0;                 // the program's count of redefinitions when they were kept
  bool keys_foreign_ = false;                 // the stored keys could not be read: they are left as they are
  bool unpacked_ = true;
  bool records_unkept_ = false;   // the stored high scores are no table now, or the storage refused them
  bool records_refused_ = false;  // the storage refused them (full): the run fails
};

}  // namespace rebote
