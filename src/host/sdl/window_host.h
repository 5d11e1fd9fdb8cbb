// The window host: the machine's virtual time kept in step with the wall clock, keys handed over at clock ticks,
// frames shown while the main flow waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "host/sdl/sdl_audio.h"
#include "host/window/wall_clock.h"
#include "host/window/window_keys.h"
#include "host/sdl/window_view.h"
#include "platform/host.h"

union SDL_Event;

namespace rebote {

inline constexpr int DEFAULT_WINDOW_VOLUME_PERCENT = 100;  // as loud as the headless host's recordings

struct SoundSettings {
  int volume_percent = DEFAULT_WINDOW_VOLUME_PERCENT;
  bool muted = false;
};

class WindowHost : public Host {
 public:
  using Clock = WallClock::Clock;

  // The sound device opens once the first frame is up. `report_timing`: say on stderr when the first frame
  // and the first picture were shown, counted from `started`.
  WindowHost(WindowView& view, SdlAudio& audio, const SoundSettings& sound, bool report_timing,
             Clock::time_point started)
      : view_(view), audio_(audio), sound_(sound), report_timing_(report_timing), started_(started) {}

  void clock_tick(Machine& machine, uint64_t tick) override;
  void waited(Machine& machine) override;
  void speaker(uint64_t at_clocks, uint16_t divisor) override { audio_.speaker(at_clocks, divisor); }
  void entry_taken(uint64_t, const ToneEntry&) override {}

 private:
  Clock::time_point keep_pace(uint64_t clocks, Clock::duration slack);
  void take_events(Clock::time_point now);
  void handle(const SDL_Event& event);
  void handle_key(const SDL_Event& event);
  void handle_window(const SDL_Event& event);
  void hand_over_keys(Machine& machine);
  void show(const Machine& machine, Clock::time_point now);
  void start_sound();
  void report(std::string_view moment, Clock::time_point now) const;

  WindowView& view_;
  SdlAudio& audio_;
  SoundSettings sound_;
  bool sound_started_ = false;
  WallClock wall_clock_;
  KeyQueue keys_;
  bool closed_ = false;
  bool report_timing_ = false;
  bool first_frame_reported_ = false;
  bool first_picture_reported_ = false;
  Clock::time_point started_{};
  Clock::time_point events_taken_{};
};

}  // namespace rebote
