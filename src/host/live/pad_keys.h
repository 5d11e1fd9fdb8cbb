// A game controller as keys: the d-pad and left stick as the left and right control keys of the moment, the
// south button as the jump key, Start as the pause key, Back as Esc (in play only once held about a second); in
// the menu and while the program reads typed keys, the south button and Start go on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/keyboard.h"

namespace rebote {

enum class PadButton { DpadLeft, DpadRight, South, Start, Back };

// What the program waits for, as far as the pad goes. Play: the buttons are the control keys. Menu: the south
// button and Start are "1", which plays. Typing (the program reads typed keys: the waits for a key, the name
// entry): the south button is the space bar and Start is Enter, so either goes on and Start ends a name.
enum class PadMode { Play, Menu, Typing };

// What the pad's buttons mean: the program reads typed keys (no key handler is installed), else the main menu is
// up, else play.
PadMode pad_mode(bool typing, bool in_menu);

// The scan codes the four control keys stand for now (0: none), and what the program waits for.
struct ControlScans {
  uint8_t left = 0;
  uint8_t right = 0;
  uint8_t jump = 0;
  uint8_t pause = 0;
  PadMode mode = PadMode::Play;
};

// The scan codes of the control keys as the program gives them: left, right, jump, pause.
ControlScans control_scans(const std::array<uint8_t, 4>& scans);

// The stick counts as pushed past this much of its travel, and as back once under the lower mark.
inline constexpr int STICK_PUSHED = 16384;
inline constexpr int STICK_BACK = 8192;

// Back pressed in play is Esc only once held this many clock ticks (about a second), so that a touch by mistake
// does not end the game; in the menus and where typed keys are read it is Esc at once.
inline constexpr int BACK_HOLD_TICKS = 18;

// One controller's buttons and stick turned into key events. A key goes down when the first of its sources
// does and up when the last lets go, with the scan code it went down with even if the keys were redefined
// in between.
class PadKeys {
 public:
  void button(PadButton button, bool down, const ControlScans& scans, std::vector<KeyEvent>& out);
  // The left stick's horizontal position, -32768 (left) .. 32767 (right).
  void stick(int x, const ControlScans& scans, std::vector<KeyEvent>& out);
  // A clock tick has passed: Back held long enough in play becomes Esc.
  void tick(const ControlScans& scans, std::vector<KeyEvent>& out);
  // The controller went away: whatever it held goes up.
  void release_all(std::vector<KeyEvent>& out);
  // The machine has let go of every key already (the window lost the focus): start again from nothing held.
  void forget();

 private:
  enum Action : uint8_t { LEFT, RIGHT, JUMP, PAUSE, ESCAPE, ACTIONS };
  bool wanted(Action action) const;
  void update(Action action, const ControlScans& scans, std::vector<KeyEvent>& out);
  static KeyEvent press_for(Action action, const ControlScans& scans);

  std::array<bool, 5> buttons_{};      // indexed by PadButton
  int stick_side_ = 0;                 // -1 left, 0 centre, 1 right
  bool back_pressed_in_play_ = false;  // Back went down in play: Esc waits for the hold
  int back_held_ticks_ = 0;
  std::array<KeyEvent, ACTIONS> held_{};  // the press that holds each action's key; down false when none
};

}  // namespace rebote
