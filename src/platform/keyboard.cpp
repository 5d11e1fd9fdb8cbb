// The keyboard: keys going down and up, the installed key handler, and the
// system service's type-ahead buffer of typed characters.
#include "platform/keyboard.h"

namespace rebote {

namespace {

// Shift, Ctrl, Alt and the lock keys change what other keys type; pressed
// alone they put nothing in the type-ahead buffer.
bool is_modifier(uint8_t scan) {
  switch (scan) {
    case SCAN_CTRL:
    case SCAN_LEFT_SHIFT:
    case SCAN_RIGHT_SHIFT:
    case SCAN_ALT:
    case SCAN_CAPS_LOCK:
    case SCAN_NUM_LOCK:
    case SCAN_SCROLL_LOCK: return true;
    default: return false;
  }
}

}  // namespace

void Keyboard::event(const KeyEvent& event, uint8_t scan) {
  if (event.usage != 0) {
    held_usages_[event.usage] = event.down;
  } else if (event.scan != 0 && event.scan < SCAN_CODES) {
    held_scans_[event.scan] = event.down;
  }
  if (handler_ != nullptr) {
    handler_->key(scan, event.down);
    return;
  }
  // The system service keeps presses (and repeats) until they are read.
  if (!event.down || (event.character == 0 && (scan == 0 || is_modifier(scan)))) return;
  if (typed_.size() >= TYPE_AHEAD_CAPACITY) return;  // a full buffer drops the key
  typed_.push_back(TypedKey{event.character, scan});
}

std::vector<KeyEvent> Keyboard::releases() const {
  std::vector<KeyEvent> ups;
  for (int usage = 1; usage < KEY_POSITIONS; ++usage) {
    if (!held_usages_[usage]) continue;
    KeyEvent up;
    up.usage = static_cast<uint8_t>(usage);
    ups.push_back(up);
  }
  for (int scan = 1; scan < SCAN_CODES; ++scan) {
    if (!held_scans_[scan]) continue;
    KeyEvent up;
    up.scan = static_cast<uint8_t>(scan);
    ups.push_back(up);
  }
  return ups;
}

std::optional<TypedKey> Keyboard::take_typed() {
  if (typed_.empty()) return std::nullopt;
  const TypedKey key = typed_.front();
  typed_.pop_front();
  return key;
}

}  // namespace rebote
