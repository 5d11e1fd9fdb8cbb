// The window host: the machine's virtual time kept in step with the wall clock, keys (and gamepads as keys)
// handed over at clock ticks, frames shown while the main flow waits.
#include "host/sdl/window_host.h"

#include <SDL.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "host/live/key_queue.h"
#include "host/live/screenshot_place.h"
#include "host/sdl/board_client.h"
#include "media/frame.h"
#include "media/png_writer.h"
#include "media/safe_text.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"
#include "session/saved_data.h"
#include "session/stop_signal.h"
#include "shell/program.h"

namespace rebote {

namespace {

// Virtual time may run this far ahead of the wall clock (or behind it) while
// the main flow waits: the menu's polls then sleep once every two
// milliseconds instead of spinning.
constexpr std::chrono::milliseconds PACE_SLACK{1};
// Between clock ticks the window still answers (uncovered, resized, closed, a signal) this often.
constexpr std::chrono::milliseconds EVENT_INTERVAL{16};
// Where a screenshot was saved is said in the title bar this long.
constexpr std::chrono::seconds SCREENSHOT_NOTICE{2};
constexpr std::chrono::seconds CHOICE_NOTICE{2};  // "sound off" in the title bar
// While a watched replay is paused (or held at its end) the window answers this often.
constexpr std::chrono::milliseconds PAUSED_POLL{10};
// What a world table said is shown in the title bar this long.
constexpr std::chrono::seconds BOARD_NOTICE{5};
// With timing reports on, where the clock stands is said every this many ticks (about five seconds).
constexpr uint64_t TICK_REPORT_INTERVAL = 91;

bool alt_held(const SDL_KeyboardEvent& key) { return (key.keysym.mod & KMOD_ALT) != 0; }

// Alt+Enter: fullscreen or back.
bool is_fullscreen_toggle(const SDL_KeyboardEvent& key) {
  const SDL_Scancode position = key.keysym.scancode;
  return alt_held(key) && (position == SDL_SCANCODE_RETURN || position == SDL_SCANCODE_KP_ENTER);
}

// Alt+M: sound off or back on.
bool is_mute_toggle(const SDL_KeyboardEvent& key) { return alt_held(key) && key.keysym.scancode == SDL_SCANCODE_M; }

// Alt+S: a screenshot.
bool is_screenshot_key(const SDL_KeyboardEvent& key) { return alt_held(key) && key.keysym.scancode == SDL_SCANCODE_S; }

const char* environment_variable(const char* name) { return std::getenv(name); }

}  // namespace

WindowHost::~WindowHost() {
  for (auto& [id, controller] : pads_) SDL_GameControllerClose(controller);
}

void WindowHost::watch_replay(uint64_t start_at, std::string whose) {
  watching_ = true;
  whose_ = std::move(whose);
  if (start_at > 0) watch_.seek_to = start_at;
}

void WindowHost::clock_tick(Machine& machine, uint64_t tick) {
  tick_ = tick;
  const Clock::time_point now = keep_pace(machine.now_clocks(), Clock::duration::zero());
  take_events(now);
  if (watching_) {
    hold_while_paused(machine);
    hold_at_end(machine);
    say_where_watched(false);
  }
  input_.hand_over_keys(machine, tick);
  audio_.advance(machine.now_clocks());
  show(machine, now);
  if (!sound_started_) start_sound();
  if (report_timing_ && tick % TICK_REPORT_INTERVAL == 0) report("tick " + std::to_string(tick), Clock::now());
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
  audio_.open(sound_.volume_percent, false, sound_.speaker_filter);  // without a device the game runs on
  wall_clock_ = WallClock{};
}

// Sleeps while virtual time is ahead of the wall clock by more than `slack`; returns the wall time after.
// Only this sleep paces the machine: showing a frame may wait for the screen's refresh, which puts virtual
// time behind for a moment but never moves the clock's anchor, so the ticks keep their rate.
WindowHost::Clock::time_point WindowHost::keep_pace(uint64_t clocks, Clock::duration slack) {
  const Clock::time_point now = Clock::now();
  clocks_ = clocks;
  if (watching_ && seeking(clocks)) return now;
  const Clock::duration ahead = wall_clock_.sleep_needed(watching_ ? paced_clocks(clocks) : clocks, now, slack);
  if (ahead <= Clock::duration::zero()) return now;
  std::this_thread::sleep_for(ahead);
  return Clock::now();
}

// A seek forward runs the machine without pacing until it gets there; one backward starts the replay again.
bool WindowHost::seeking(uint64_t clocks) {
  if (!watch_.seek_to) return false;
  if (*watch_.seek_to < tick_) throw WatchRestart{*watch_.seek_to};
  if (tick_ < *watch_.seek_to) return true;
  watch_.seek_to.reset();
  restart_pace(clocks);
  return false;
}

// The clocks the wall clock follows: the machine's, slowed or sped up by the speed of the moment.
uint64_t WindowHost::paced_clocks(uint64_t clocks) const {
  return paced_from_clocks_ + static_cast<uint64_t>(static_cast<double>(clocks - speed_from_clocks_) / watch_.speed());
}

void WindowHost::restart_pace(uint64_t clocks) {
  speed_from_clocks_ = clocks;
  paced_from_clocks_ = 0;
  wall_clock_ = WallClock{};
  audio_.set_silenced(at_end_ || watch_.paused || watch_.speed() != 1 || watch_.seek_to.has_value());
  say_where_watched(true);
}

// The speed, where the replay stands (where a seek goes, while it goes) and whose game it is, on the window for as
// long as it is watched; said again when the shown second moves on, or at once when `now`.
void WindowHost::say_where_watched(bool now) {
  if (at_end_) return;
  std::string text = watch_.label(notices_) + " \u00B7 " + watch_position(watch_.seek_to.value_or(tick_), script_length_);
  if (!whose_.empty()) text += " \u00B7 " + whose_;
  if (!now && text == where_said_) return;
  where_said_ = text;
  view_.say(text, Clock::time_point::max());
}

// Past its last key the replay holds its last picture, said so, until a seek (Home plays it again) or the end of
// the run (Esc, or closing the window).
void WindowHost::hold_at_end(const Machine& machine) {
  if (script_length_ == 0 || watch_.seek_to || tick_ <= script_length_) return;
  at_end_ = true;
  audio_.set_silenced(true);
  std::string text = notices_.watch_end + " \u00B7 " + watch_position(script_length_, script_length_);
  if (!whose_.empty()) text += " \u00B7 " + whose_;
  view_.say(text, Clock::time_point::max());
  while (!watch_.seek_to) {
    std::this_thread::sleep_for(PAUSED_POLL);
    const Clock::time_point now = Clock::now();
    take_events(now);
    view_.show(machine.display, machine.now_clocks(), now);
  }
  at_end_ = false;
  where_said_.clear();
}

// A pause holds the machine's clock where it is while the window goes on answering.
void WindowHost::hold_while_paused(const Machine& machine) {
  while (watch_.paused && !watch_.seek_to) {
    std::this_thread::sleep_for(PAUSED_POLL);
    const Clock::time_point now = Clock::now();
    take_events(now);
    view_.show(machine.display, machine.now_clocks(), now);
  }
}

void WindowHost::watch_key(uint8_t usage) {
  if (at_end_ && usage == USAGE_ESCAPE) closed_ = true;  // the run ends as the window's close button ends it
  const WatchKey key = watch_key_of(usage);
  if (key == WatchKey::None) return;
  apply_watch_key(watch_, key, tick_);
  restart_pace(clocks_);
}

void WindowHost::take_events(Clock::time_point now) {
  events_taken_ = now;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) handle(event);
  if (closed_) throw RunEnded(0);
  end_run_if_stopped();
}

void WindowHost::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: closed_ = true; break;
    case SDL_WINDOWEVENT: handle_window(event); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: handle_key(event); break;
    case SDL_TEXTINPUT:
      if (!watching_) input_.text(event.text.text);
      break;
    case SDL_CONTROLLERDEVICEADDED: add_pad(event.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: remove_pad(event.cdevice.which); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (!watching_) handle_pad_button(event);
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (!watching_) handle_pad_axis(event);
      break;
    default: break;
  }
}

void WindowHost::handle_window(const SDL_Event& event) {
  switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE: closed_ = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: input_.focus_lost(); break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: view_.redraw_needed(); break;
    default: break;
  }
}

// Key positions are USB usages, as SDL's scancodes are; those past the key map's 256 are not keys of the game.
// The window's own keys (Alt+Enter, Alt+M, Alt+S) never reach the machine.
void WindowHost::handle_key(const SDL_Event& event) {
  const SDL_Scancode position = event.key.keysym.scancode;
  if (position <= SDL_SCANCODE_UNKNOWN || position >= KEY_POSITIONS) return;
  const auto usage = static_cast<uint8_t>(position);
  const bool down = event.type == SDL_KEYDOWN;
  if (down && (is_fullscreen_toggle(event.key) || is_mute_toggle(event.key) || is_screenshot_key(event.key))) {
    if (event.key.repeat == 0 && is_fullscreen_toggle(event.key)) {
      view_.toggle_fullscreen();
      keep_choices();
    }
    if (event.key.repeat == 0 && is_mute_toggle(event.key)) toggle_mute();
    if (event.key.repeat == 0 && is_screenshot_key(event.key)) ++screenshots_wanted_;
    input_.keep_from_machine(usage);
    return;
  }
  if (watching_) {
    if (down && event.key.repeat == 0) watch_key(usage);
    return;
  }
  input_.key(usage, down);
}

// The game's pause is said in the title bar for as long as it lasts, never in the game's picture.
void WindowHost::say_pause(Clock::time_point now) {
  const bool paused = program_ != nullptr && program_->paused();
  if (paused == paused_said_) return;
  paused_said_ = paused;
  view_.say(paused ? notices_.paused : notices_.playing,
                     paused ? Clock::time_point::max() : now + CHOICE_NOTICE);
}

void WindowHost::toggle_mute() {
  audio_.set_silenced(!audio_.silenced());
  view_.say(audio_.silenced() ? notices_.sound_off : notices_.sound_on, Clock::now() + CHOICE_NOTICE);
  keep_choices();
}

// What the player chose is kept for the next start; a file that cannot be written is said once.
void WindowHost::keep_choices() {
  if (choices_path_.empty()) return;
  std::string error;
  if (write_file_whole(choices_path_, window_state_text(view_.fullscreen(), audio_.silenced()), error)) return;
  if (!choices_failed_) std::cerr << "rebote: " << error << "; fullscreen and mute are not kept\n";
  choices_failed_ = true;
}

void WindowHost::add_pad(int device_index) {
  SDL_GameController* controller = SDL_GameControllerOpen(device_index);
  if (controller == nullptr) return;
  const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
  if (pads_.count(id) != 0) {
    SDL_GameControllerClose(controller);  // already open: SDL tells of pads present at the start twice
    return;
  }
  pads_[id] = controller;
}

void WindowHost::remove_pad(int instance_id) {
  const auto found = pads_.find(instance_id);
  if (found == pads_.end()) return;
  input_.pad_gone(instance_id);
  SDL_GameControllerClose(found->second);
  pads_.erase(found);
}

void WindowHost::handle_pad_button(const SDL_Event& event) {
  if (pads_.count(event.cbutton.which) == 0) return;
  const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
  PadButton button{};
  switch (event.cbutton.button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: button = PadButton::DpadLeft; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: button = PadButton::DpadRight; break;
    case SDL_CONTROLLER_BUTTON_A: button = PadButton::South; break;
    case SDL_CONTROLLER_BUTTON_START: button = PadButton::Start; break;
    case SDL_CONTROLLER_BUTTON_BACK: button = PadButton::Back; break;
    default: return;
  }
  input_.pad_button(event.cbutton.which, button, down);
}

void WindowHost::handle_pad_axis(const SDL_Event& event) {
  if (event.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX) return;
  if (pads_.count(event.caxis.which) == 0) return;
  input_.pad_stick(event.caxis.which, event.caxis.value);
}

// The screen as it is, unscaled, into the pictures folder, once for each press; where it went is said on stderr
// and in the title bar. A picture that could not be written whole is removed.
void WindowHost::take_screenshot(const Machine& machine) {
  --screenshots_wanted_;
  std::string error;
  const std::filesystem::path folder = screenshot_folder(environment_variable, error);
  std::filesystem::path path;
  if (!folder.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    path = unused_path(folder, screenshot_name(local));
    if (path.empty()) error = "no free name for a screenshot in " + safe_name(folder.string());
  }
  if (!path.empty()) {
    Frame frame;
    render_frame(machine.display, machine.now_clocks(), frame);
    if (!write_png(path.string(), frame, error)) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      path.clear();
    }
  }
  // The log line on stderr stays in English, as every message there; the title speaks the run's language.
  std::cerr << "rebote: "
            << (path.empty() ? "no screenshot: " + error : "screenshot saved as " + safe_name(path.string()))
            << std::endl;
  const std::string notice =
      path.empty() ? notices_.no_screenshot + ": " + error : notices_.screenshot_saved + " " + safe_name(path.string());
  view_.say(notice, Clock::now() + SCREENSHOT_NOTICE);
}

void WindowHost::show(const Machine& machine, Clock::time_point now) {
  if (watching_ && watch_.seek_to) return;  // the picture at the seek's end is the next one shown
  while (screenshots_wanted_ > 0) take_screenshot(machine);
  say_pause(now);
  if (board_ != nullptr) {
    if (const std::optional<BoardNotice> notice = board_->take_notice()) {
      std::cerr << "rebote: " << notice->logged << std::endl;
      view_.say(notice->shown, now + BOARD_NOTICE);
    }
  }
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
