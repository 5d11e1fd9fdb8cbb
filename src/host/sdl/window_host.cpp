// The window host: the machine's virtual time kept in step with the wall clock, keys handed over at clock ticks,
// frames shown while the main flow waits.
#include "host/sdl/window_host.h"

#include <SDL.h>

#include <iostream>
#include <thread>

#include "platform/machine.h"
#include "platform/runtime_error.h"

namespace rebote {

namespace {

// Virtual time may run this far ahead of the wall clock (or behind it) while
// the main flow waits: the menu's polls then sleep once every two
// milliseconds instead of spinning.
constexpr std::chrono::milliseconds PACE_SLACK{1};
// Between clock ticks the window still answers (uncovered, resized, closed) this often.
constexpr std::chrono::milliseconds EVENT_INTERVAL{16};

bool is_fullscreen_toggle(const SDL_KeyboardEvent& key) {
  const SDL_Scancode position = key.keysym.scancode;
  return (key.keysym.mod & KMOD_ALT) != 0 && (position == SDL_SCANCODE_RETURN || position == SDL_SCANCODE_KP_ENTER);
}

}  // namespace

void WindowHost::clock_tick(Machine& machine, uint64_t) {
  const Clock::time_point now = keep_pace(machine.now_clocks(), Clock::duration::zero());
  take_events(now);
  hand_over_keys(machine);
  audio_.advance(machine.now_clocks());
  show(machine, now);
  if (!sound_started_) start_sound();
}

void WindowHost::waited(Machine& machine) {
  const Clock::time_point now = keep_pace(machine.now_clocks(), PACE_SLACK);
  if (now - events_taken_ >= EVENT_INTERVAL) take_events(now);
  audio_.advance(machine.now_clocks());
  show(machine, now);
}

// Opening a sound device can take a while (longest when there is none), so it waits until the window shows
// its first frame; the machine's clock then starts from the moment the sound is ready instead of racing through
// the time the opening took.
void WindowHost::start_sound() {
  sound_started_ = true;
  audio_.open(sound_.volume_percent, sound_.muted);  // without a device the game runs on silently
  wall_clock_ = WallClock{};
}

// Sleeps while virtual time is ahead of the wall clock by more than `slack`; returns the wall time after.
WindowHost::Clock::time_point WindowHost::keep_pace(uint64_t clocks, Clock::duration slack) {
  const Clock::time_point now = Clock::now();
  const Clock::duration ahead = wall_clock_.sleep_needed(clocks, now, slack);
  if (ahead <= Clock::duration::zero()) return now;
  std::this_thread::sleep_for(ahead);
  return Clock::now();
}

void WindowHost::take_events(Clock::time_point now) {
  events_taken_ = now;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) handle(event);
  if (closed_) throw RunEnded(0);
}

void WindowHost::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: closed_ = true; break;
    case SDL_WINDOWEVENT: handle_window(event); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: handle_key(event); break;
    case SDL_TEXTINPUT: keys_.text(event.text.text); break;
    default: break;
  }
}

void WindowHost::handle_window(const SDL_Event& event) {
  switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE: closed_ = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: keys_.focus_lost(); break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: view_.redraw_needed(); break;
    default: break;
  }
}

// Key positions are USB usages, as SDL's scancodes are; those past the key map's 256 are not keys of the game.
void WindowHost::handle_key(const SDL_Event& event) {
  const SDL_Scancode position = event.key.keysym.scancode;
  if (position <= SDL_SCANCODE_UNKNOWN || position >= KEY_POSITIONS) return;
  const auto usage = static_cast<uint8_t>(position);
  const bool down = event.type == SDL_KEYDOWN;
  if (down && is_fullscreen_toggle(event.key)) {
    if (event.key.repeat == 0) view_.toggle_fullscreen();
    keys_.keep_from_machine(usage);
    return;
  }
  keys_.key(usage, down);
}

void WindowHost::hand_over_keys(Machine& machine) {
  if (keys_.empty()) return;
  for (const KeyInput& input : keys_.take_for_tick()) {
    if (input.kind == KeyInputKind::ReleaseAll) {
      machine.release_all_keys();
    } else {
      machine.key_event(input.event);
    }
  }
}

void WindowHost::show(const Machine& machine, Clock::time_point now) {
  if (!view_.show(machine.display, machine.now_clocks(), now) || !report_timing_) return;
  if (!first_frame_reported_) {
    first_frame_reported_ = true;
    report("first_frame", Clock::now());
  }
  if (!first_picture_reported_ && view_.picture_shown()) {
    first_picture_reported_ = true;
    report("first_picture", Clock::now());
  }
}

// One line a script can read: the moment, milliseconds since the host started, and the Unix time in nanoseconds.
void WindowHost::report(std::string_view moment, Clock::time_point now) const {
  const double host_ms = std::chrono::duration<double, std::milli>(now - started_).count();
  const auto unix_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::cerr << "rebote timing: " << moment << " host_ms=" << host_ms << " unix_ns=" << unix_ns.count() << std::endl;
}

}  // namespace rebote
