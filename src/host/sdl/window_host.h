// The window host: the machine's virtual time kept in step with the wall clock, keys (and gamepads as keys)
// handed over at clock ticks, frames shown while the main flow waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "host/live/key_record.h"
#include "host/live/live_input.h"
#include "host/live/wall_clock.h"
#include "host/live/watch_controls.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/window_view.h"
#include "media/script.h"
#include "platform/host.h"
#include "session/session.h"

union SDL_Event;
struct _SDL_GameController;

namespace rebote {

class BoardClient;

class ProgramView;

class WindowHost : public Host {
 public:
  using Clock = WallClock::Clock;

  // The sound device opens once the first frame is up. `report_timing`: say on stderr when the first frame
  // and the first picture were shown, counted from `started`, and where the clock stands now and then.
  // `recorder`: where the keys handed over are written down, if anywhere.
  WindowHost(WindowView& view, SdlAudio& audio, const SoundSettings& sound, bool report_timing,
             Clock::time_point started, KeyRecorder* recorder)
      : view_(view), audio_(audio), sound_(sound), input_(recorder), report_timing_(report_timing), started_(started) {
    // Muted is silenced, so that Alt+M turns the sound on even when the run started without it; set from the
    // start, so that an Alt+M (or a choice kept) before the sound device opens counts.
    audio_.set_silenced(sound_.muted);
  }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;
  ~WindowHost() override;

  // The notices the title bar shows, in the run's language.
  void say_notices_as(WindowNotices notices) { notices_ = std::move(notices); }
  // Where fullscreen and mute are kept when the player changes them (empty: nowhere).
  void keep_choices_in(std::filesystem::path path) { choices_path_ = std::move(path); }
  // Keys to press at their clock ticks besides the player's (a recorded session watched again).
  void play_script(std::vector<ScriptEvent> script) {
    script_length_ = script.empty() ? 0 : script.back().tick;
    input_.play_script(std::move(script));
  }
  // The program whose control keys the gamepads press, and whose screen and machine say what they mean.
  void attach(const ProgramView& program, const Machine& machine) {
    input_.attach(program, machine);
    program_ = &program;
  }

  // The run is a replay watched: the viewer's keys pause it, change its speed and seek, none reaches the
  // machine; it starts by going at once to clock tick `start_at`. `whose`: whose game it is (name, score,
  // date), said with where the replay stands. Once its keys are over it holds its last picture, said so, until
  // the viewer seeks back (Home plays it again) or ends it (Esc, or closing).
  void watch_replay(uint64_t start_at, std::string whose = {});

  // Where notices come from besides the window's own (a world table's answers), shown as they come.
  void show_notices_of(BoardClient* board) { board_ = board; }

  void clock_tick(Machine& machine, uint64_t tick) override;
  void waited(Machine& machine) override;
  void speaker(uint64_t at_clocks, uint16_t divisor) override { audio_.speaker(at_clocks, divisor); }
  void entry_taken(uint64_t, const ToneEntry&) override {}

 private:
  Clock::time_point keep_pace(uint64_t clocks, Clock::duration slack);
  void take_events(Clock::time_point now);
  bool seeking(uint64_t clocks);
  uint64_t paced_clocks(uint64_t clocks) const;
  void restart_pace(uint64_t clocks);
  void hold_while_paused(const Machine& machine);
  void hold_at_end(const Machine& machine);
  void say_where_watched(bool now);
  void watch_key(uint8_t usage);
  void handle(const SDL_Event& event);
  void handle_key(const SDL_Event& event);
  void handle_window(const SDL_Event& event);
  void handle_pad_button(const SDL_Event& event);
  void handle_pad_axis(const SDL_Event& event);
  void add_pad(int device_index);
  void remove_pad(int instance_id);
  void show(const Machine& machine, Clock::time_point now);
  void take_screenshot(const Machine& machine);
  void start_sound();
  void toggle_mute();
  void say_pause(Clock::time_point now);
  void keep_choices();
  void report(std::string_view moment, Clock::time_point now) const;

  WindowView& view_;
  SdlAudio& audio_;
  SoundSettings sound_;
  bool sound_started_ = false;
  WallClock wall_clock_;
  LiveInput input_;
  WindowNotices notices_ = window_notices("en");
  std::map<int, _SDL_GameController*> pads_;  // by SDL's instance id
  const ProgramView* program_ = nullptr;
  bool paused_said_ = false;  // "paused" stands in the title bar
  std::filesystem::path choices_path_;
  bool choices_failed_ = false;  // said once
  BoardClient* board_ = nullptr;
  bool watching_ = false;
  WatchState watch_;
  uint64_t script_length_ = 0;  // the tick of the script's last key
  std::string whose_;           // whose game is watched
  bool at_end_ = false;         // the replay watched holds at its end
  std::string where_said_;      // what was last said of where the replay stands
  uint64_t tick_ = 0;               // the clock tick last reached
  uint64_t clocks_ = 0;             // the machine's clock when last paced
  uint64_t speed_from_clocks_ = 0;  // where the speed of the moment took over, in the machine's clocks
  uint64_t paced_from_clocks_ = 0;  // and in the paced clocks the wall clock follows
  bool closed_ = false;
  int screenshots_wanted_ = 0;  // Alt+S presses not answered yet
  bool report_timing_ = false;
  bool first_frame_reported_ = false;
  bool first_picture_reported_ = false;
  Clock::time_point started_{};
  Clock::time_point events_taken_{};
};

}  // namespace rebote
