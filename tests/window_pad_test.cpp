// A pad alone plays the whole program in the window host: SDL's virtual joystick presses its buttons while the
// real host runs the program (SDL's offscreen video, dummy sound), and the screens of its trace are checked.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "data/data_list.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/window_host.h"
#include "host/sdl/window_view.h"
#include "media/script.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"
#include "session/session.h"
#include "shell/program.h"

namespace rebote {
namespace {

constexpr uint64_t MENU_READY_TICK = 100;  // the title is drawn and the menu reads keys
constexpr uint64_t SETTLE_TICKS = 12;      // a screen has drawn itself and waits
constexpr uint64_t TAP_TICKS = 3;
constexpr uint64_t GIVE_UP_TICK = 800;  // the whole run needs about 450
constexpr int EXIT_GAVE_UP = 99;
constexpr uint64_t BACK_TAP_TICK = 30;   // in play, counted from the game's start: a tap of Back
constexpr uint64_t BACK_HOLD_TICK = 60;  // and Back held from here on

// The screens the program has been on, as its view shows them at the clock ticks, with the tick each was first seen.
class Screens {
 public:
  void watch(const ProgramView& view) { view_ = &view; }
  void look(uint64_t tick) {
    last_tick = tick;
    if (view_ == nullptr || (!visits.empty() && visits.back() == view_->screen())) return;
    visits.push_back(view_->screen());
    entered.push_back(tick);
  }
  std::vector<Screen> visits;
  std::vector<uint64_t> entered;
  uint64_t last_tick = 0;

 private:
  const ProgramView* view_ = nullptr;
};

// A folder of the test's own under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rebote-pad-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The names of the screens a trace file says were entered, in order.
std::vector<std::string> traced_screens(const std::filesystem::path& trace) {
  constexpr std::string_view SCREEN_FIELD = "\"screen\":\"";
  std::vector<std::string> names;
  std::ifstream file(trace);
  for (std::string line; std::getline(file, line);) {
    const size_t at = line.find(SCREEN_FIELD);
    if (at == std::string::npos) continue;
    const size_t start = at + SCREEN_FIELD.size();
    names.push_back(line.substr(start, line.find('"', start) - start));
  }
  return names;
}

// Presses the virtual pad's buttons as a player would, by what the program shows, then hands the tick on to the
// window host.
class PadPlayer : public Host {
 public:
  // `back_in_play`: once the game is on, Back is tapped and later held, and nothing else is pressed.
  PadPlayer(WindowHost& host, SDL_Joystick* pad, Screens& screens, bool back_in_play)
      : host_(host), pad_(pad), screens_(screens), back_in_play_(back_in_play) {}

  void clock_tick(Machine& machine, uint64_t tick) override {
    if (tick > GIVE_UP_TICK) throw RunEnded(EXIT_GAVE_UP);
    screens_.look(tick);
    play(tick, machine.keyboard().connected() == nullptr);
    host_.clock_tick(machine, tick);
  }
  void waited(Machine& machine) override { host_.waited(machine); }
  void speaker(uint64_t at_clocks, uint16_t divisor) override { host_.speaker(at_clocks, divisor); }
  void entry_taken(uint64_t music_tick, const ToneEntry& entry) override { host_.entry_taken(music_tick, entry); }

  uint64_t back_held_from() const { return back_held_from_; }

  int taps_on(Screen screen) const {
    return static_cast<int>(std::count(tapped_on_.begin(), tapped_on_.end(), screen));
  }

 private:
  struct Tap {
    SDL_GameControllerButton button;
    uint64_t after_ticks;  // counted from the moment the screen was entered
  };

  // `typing`: the program reads typed keys, as the waits for a key and the name entry do.
  void play(uint64_t tick, bool typing) {
    release_taps(tick);
    if (screens_.visits.empty()) return;
    const Screen screen = screens_.visits.back();
    const uint64_t since = typing ? tick - screens_.entered.back() : 0;
    const size_t visit = screens_.visits.size();
    if (screen == Screen::MAIN_MENU && visit == 2) {  // the first visit: South plays
      tap_once(visit, 0, SDL_CONTROLLER_BUTTON_A, tick >= MENU_READY_TICK, tick);
    } else if (back_in_play_) {
      if (screen != Screen::START_PHASE) return;
      const uint64_t playing = tick - screens_.entered.back();
      tap_once(visit, 0, SDL_CONTROLLER_BUTTON_BACK, playing >= BACK_TAP_TICK, tick);
      if (playing >= BACK_HOLD_TICK && !back_held_) {
        back_held_ = true;
        back_held_from_ = tick;
        SDL_JoystickSetVirtualButton(pad_, SDL_CONTROLLER_BUTTON_BACK, 1);
      }
    } else if (screen == Screen::ENHORABUENA) {  // (the wait starts once the cheat keys are up)
      tap_once(visit, 0, SDL_CONTROLLER_BUTTON_A, since >= SETTLE_TICKS, tick);  // goes on
    } else if (screen == Screen::GAME_END) {
      tap_once(visit, 0, SDL_CONTROLLER_BUTTON_A, since >= SETTLE_TICKS, tick);          // a blank in the name
      tap_once(visit, 1, SDL_CONTROLLER_BUTTON_START, since >= 2 * SETTLE_TICKS, tick);  // ends the name
      tap_once(visit, 2, SDL_CONTROLLER_BUTTON_A, since >= 3 * SETTLE_TICKS, tick);      // goes on
    } else if (screen == Screen::MAIN_MENU && !back_held_) {  // back in the menu: Back held until the program ends
      back_held_ = true;
      SDL_JoystickSetVirtualButton(pad_, SDL_CONTROLLER_BUTTON_BACK, 1);
    }
  }

  // Taps `button` once per visit and step, as soon as `ready`.
  void tap_once(size_t visit, int step, SDL_GameControllerButton button, bool ready, uint64_t tick) {
    const std::string key = std::to_string(visit) + ":" + std::to_string(step);
    if (!ready || std::find(done_.begin(), done_.end(), key) != done_.end()) return;
    if (step > 0 &&
        std::find(done_.begin(), done_.end(), std::to_string(visit) + ":" + std::to_string(step - 1)) == done_.end()) {
      return;
    }
    done_.push_back(key);
    tapped_on_.push_back(screens_.visits.back());
    SDL_JoystickSetVirtualButton(pad_, button, 1);
    taps_.push_back({button, tick + TAP_TICKS});
  }

  void release_taps(uint64_t tick) {
    for (auto it = taps_.begin(); it != taps_.end();) {
      if (it->after_ticks <= tick) {
        SDL_JoystickSetVirtualButton(pad_, it->button, 0);
        it = taps_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::vector<Screen> tapped_on_;
  WindowHost& host_;
  SDL_Joystick* pad_;
  Screens& screens_;
  std::vector<std::string> done_;
  std::vector<Tap> taps_;
  bool back_held_ = false;
  bool back_in_play_ = false;
  uint64_t back_held_from_ = 0;
};

class WindowPad : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");  // an offscreen window never has the focus
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    pad_ = SDL_JoystickOpen(index);
    ASSERT_NE(pad_, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(index)) << "the virtual joystick has no controller mapping";
  }
  void TearDown() override {
    if (pad_ != nullptr) SDL_JoystickClose(pad_);
    SDL_Quit();
  }
  // The window at its unscaled size.
  static ::testing::AssertionResult open_small(WindowView& view) {
    std::string error;
    ViewOptions options;
    options.scale = 1;
    if (view.open(options, error)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << error;
  }
  SDL_Joystick* pad_ = nullptr;
};

// The run as the start-up sequence sees it: the window host behind the pad player, which follows the program's
// screens through its view, and the keyboard's cheat keys as a script.
class PadSession : public SessionHost {
 public:
  PadSession(WindowView& view, SDL_Joystick* pad, bool back_in_play = false)
      : view_(view), pad_(pad), back_in_play_(back_in_play) {}

  bool open(std::vector<ScriptEvent>, std::string& error) override {
    host_.emplace(view_, audio_, SoundSettings{0, true, false}, false, WindowHost::Clock::now(), nullptr);
    player_.emplace(*host_, pad_, screens_, back_in_play_);
    if (back_in_play_) return true;
    ScriptError problem;
    std::vector<ScriptEvent> cheat =
        parse_script("120 down ctrl\n120 down kpminus\n270 up ctrl\n270 up kpminus\n", problem);
    error = problem.message;
    host_->play_script(std::move(cheat));
    return error.empty();
  }
  Host& host() override { return *player_; }
  void watch(const RunningProgram& running) override {
    host_->attach(running.view, running.machine);
    screens_.watch(running.view);
  }
  bool finish(const Machine&, std::string&) override {
    audio_.close();
    return true;
  }

  int taps_on(Screen screen) const { return player_->taps_on(screen); }
  uint64_t back_held_from() const { return player_->back_held_from(); }
  const Screens& screens() const { return screens_; }

 private:
  WindowView& view_;
  SDL_Joystick* pad_;
  SdlAudio audio_;
  Screens screens_;
  std::optional<WindowHost> host_;
  std::optional<PadPlayer> player_;
  bool back_in_play_ = false;
};

// The menu's "1" from the south button, the end screens' waits and the name entry from South and Start, and
// Esc from Back: a game is started, won (the keyboard's cheat keys, from a script, clear the phases), the name
// entered, the menu reached again and the program ended, with no key of the keyboard's for any of it.
TEST_F(WindowPad, APadAloneStartsAGameGoesOnFromTheEndScreensAndQuits) {
  WindowView view;
  ASSERT_TRUE(open_small(view));
  PadSession session(view, pad_);
  const ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  RunPlan plan;
  plan.data_folders = {REBOTE_BUILD_DIR};
  plan.trace_path = (folder.path() / "trace.jsonl").string();
  const int status = run_session(plan, session, std::cerr);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> names = traced_screens(plan.trace_path);
  const std::vector<std::string> wanted = {"START_UP", "MAIN_MENU", "JUGAR", "START_PHASE"};
  ASSERT_GE(names.size(), wanted.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4), wanted);
  const std::vector<std::string> ending = {"ENHORABUENA", "GAME_END", "MAIN_MENU", "TERMINAR"};
  ASSERT_GE(names.size(), ending.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()), ending);
  // The end screen waited through the blank typed into the name and Enter, and went on at the third tap.
  EXPECT_EQ(session.taps_on(Screen::GAME_END), 3);
}

// In play a tap of Back does nothing (the game goes on); held for about a second it is Esc, which ends the run.
TEST_F(WindowPad, BackInPlayEndsTheGameOnlyWhenHeld) {
  WindowView view;
  ASSERT_TRUE(open_small(view));
  PadSession session(view, pad_, true);
  RunPlan plan;
  plan.data_folders = {REBOTE_BUILD_DIR};
  EXPECT_EQ(run_session(plan, session, std::cerr), 0) << "the hold of Back did not end the run";
  const Screens& screens = session.screens();
  ASSERT_FALSE(screens.visits.empty());
  EXPECT_EQ(screens.visits.back(), Screen::START_PHASE) << "the tap of Back left the game";
  EXPECT_EQ(session.taps_on(Screen::START_PHASE), 1);
  ASSERT_GT(session.back_held_from(), 0u);
  const uint64_t ended = screens.last_tick;
  EXPECT_GE(ended + 2, session.back_held_from() + BACK_HOLD_TICKS) << "Back ended the game before it was held";
  EXPECT_LE(ended, session.back_held_from() + BACK_HOLD_TICKS + 6);
}

// Alt+M pressed before the sound device opens (on a busy machine the window answers keys a while before the
// clock's first tick) counts: opening the sound keeps the choice, and a run started muted is silenced from the
// start, so that a choice kept before then is written as it stands.
TEST_F(WindowPad, SoundChosenBeforeTheDeviceOpensStaysChosen) {
  WindowView view;
  ASSERT_TRUE(open_small(view));
  struct Case {
    bool started_muted;
    int presses;
    bool silenced;
  };
  for (const Case c : {Case{false, 1, true}, Case{true, 1, false}, Case{true, 0, true}, Case{false, 2, false}}) {
    SCOPED_TRACE(std::string(c.started_muted ? "started muted" : "started with sound") + ", Alt+M pressed " +
                 std::to_string(c.presses) + " times");
    SdlAudio audio;
    WindowHost host(view, audio, SoundSettings{0, c.started_muted, false}, false, WindowHost::Clock::now(), nullptr);
    Machine machine(host, DATA_LIST(), Files({REBOTE_BUILD_DIR}));
    EXPECT_EQ(audio.silenced(), c.started_muted) << "before anything was pressed";
    for (int press = 0; press < c.presses; ++press) {
      SDL_Event event{};
      event.type = SDL_KEYDOWN;
      event.key.state = SDL_PRESSED;
      event.key.keysym.scancode = SDL_SCANCODE_M;
      event.key.keysym.sym = SDLK_m;
      event.key.keysym.mod = KMOD_LALT;
      ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
      event.type = SDL_KEYUP;
      event.key.state = SDL_RELEASED;
      ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    host.waited(machine);         // the keys are taken in; the sound is not open yet
    host.clock_tick(machine, 0);  // the first tick opens it
    EXPECT_EQ(audio.silenced(), c.silenced);
    audio.close();
  }
}

}  // namespace
}  // namespace rebote
