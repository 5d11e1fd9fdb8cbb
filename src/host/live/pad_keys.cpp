// A game controller as keys: the d-pad and left stick as the left and right control keys of the moment, the
// south button as the jump key, Start as the pause key, Back as Esc.
#include "host/live/pad_keys.h"

#include <optional>

#include "host/live/key_queue.h"

namespace rebote {

namespace {

constexpr uint8_t USAGE_KEY_1 = 0x1E;
constexpr uint8_t USAGE_SPACE = 0x2C;

size_t index_of(PadButton button) { return static_cast<size_t>(button); }

}  // namespace

PadMode pad_mode(bool typing, bool in_menu) {
  if (typing) return PadMode::Typing;
  return in_menu ? PadMode::Menu : PadMode::Play;
}

ControlScans control_scans(const std::array<uint8_t, 4>& scans) {
  return ControlScans{scans[0], scans[1], scans[2], scans[3]};
}

void PadKeys::button(PadButton button, bool down, const ControlScans& scans, std::vector<KeyEvent>& out) {
  buttons_[index_of(button)] = down;
  switch (button) {
    case PadButton::DpadLeft: update(LEFT, scans, out); break;
    case PadButton::DpadRight: update(RIGHT, scans, out); break;
    case PadButton::South: update(JUMP, scans, out); break;
    case PadButton::Start: update(PAUSE, scans, out); break;
    case PadButton::Back:
      if (down) {
        back_pressed_in_play_ = scans.mode == PadMode::Play;
        back_held_ticks_ = 0;
      }
      update(ESCAPE, scans, out);
      break;
  }
}

void PadKeys::tick(const ControlScans& scans, std::vector<KeyEvent>& out) {
  if (!buttons_[index_of(PadButton::Back)] || !back_pressed_in_play_ || back_held_ticks_ >= BACK_HOLD_TICKS) return;
  ++back_held_ticks_;
  update(ESCAPE, scans, out);
}

void PadKeys::stick(int x, const ControlScans& scans, std::vector<KeyEvent>& out) {
  if (x <= -STICK_PUSHED) {
    stick_side_ = -1;
  } else if (x >= STICK_PUSHED) {
    stick_side_ = 1;
  } else if (x > -STICK_BACK && x < STICK_BACK) {
    stick_side_ = 0;
  }
  update(LEFT, scans, out);
  update(RIGHT, scans, out);
}

bool PadKeys::wanted(Action action) const {
  switch (action) {
    case LEFT: return buttons_[index_of(PadButton::DpadLeft)] || stick_side_ < 0;
    case RIGHT: return buttons_[index_of(PadButton::DpadRight)] || stick_side_ > 0;
    case JUMP: return buttons_[index_of(PadButton::South)];
    case PAUSE: return buttons_[index_of(PadButton::Start)];
    case ESCAPE:
      return buttons_[index_of(PadButton::Back)] && (!back_pressed_in_play_ || back_held_ticks_ >= BACK_HOLD_TICKS);
    case ACTIONS: break;
  }
  return false;
}

namespace {

KeyEvent key_press(uint8_t usage, uint8_t character) {
  KeyEvent press;
  press.down = true;
  press.usage = usage;
  press.character = character;
  return press;
}

// The key that goes on in the menu ("1") or where typed keys are read (space, Enter); none in play.
std::optional<KeyEvent> going_on(PadButton button, PadMode mode) {
  if (button != PadButton::South && button != PadButton::Start) return std::nullopt;
  switch (mode) {
    case PadMode::Menu: return key_press(USAGE_KEY_1, '1');
    case PadMode::Typing:
      return button == PadButton::Start ? key_press(USAGE_ENTER, CHARACTER_ENTER) : key_press(USAGE_SPACE, ' ');
    case PadMode::Play: break;
  }
  return std::nullopt;
}

}  // namespace

// Esc and the keys that go on are key positions with their characters, as the menus read them; the control
// keys are their scan codes.
KeyEvent PadKeys::press_for(Action action, const ControlScans& scans) {
  if (action == JUMP || action == PAUSE) {
    if (const auto press = going_on(action == JUMP ? PadButton::South : PadButton::Start, scans.mode)) return *press;
  }
  KeyEvent press;
  press.down = true;
  switch (action) {
    case LEFT: press.scan = scans.left; break;
    case RIGHT: press.scan = scans.right; break;
    case JUMP: press.scan = scans.jump; break;
    case PAUSE: press.scan = scans.pause; break;
    case ESCAPE: return key_press(USAGE_ESCAPE, CHARACTER_ESCAPE);
    case ACTIONS: break;
  }
  return press;
}

void PadKeys::update(Action action, const ControlScans& scans, std::vector<KeyEvent>& out) {
  KeyEvent& held = held_[action];
  const bool want = wanted(action);
  if (want == held.down) return;
  if (want) {
    const KeyEvent press = press_for(action, scans);
    if (press.usage == 0 && press.scan == 0) return;  // no key for it
    held = press;
    out.push_back(press);
    return;
  }
  KeyEvent release = held;
  release.down = false;
  release.character = 0;
  held = KeyEvent{};
  out.push_back(release);
}

void PadKeys::release_all(std::vector<KeyEvent>& out) {
  buttons_ = {};
  stick_side_ = 0;
  for (KeyEvent& held : held_) {
    if (!held.down) continue;
    KeyEvent release = held;
    release.down = false;
    release.character = 0;
    out.push_back(release);
    held = KeyEvent{};
  }
}

void PadKeys::forget() {
  buttons_ = {};
  stick_side_ = 0;
  held_ = {};
}

}  // namespace rebote
