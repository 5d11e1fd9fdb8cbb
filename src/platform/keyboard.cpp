// The keyboard: keys going down and up, the installed key handler, and the
// system service's type-ahead buffer of typed characters.
#include "platform/keyboard.h"

namespace rebote {

namespace {

// Shift, Ctrl, Alt and the lock keys change what other keys type; pressed
// alone they put nothing in the type-ahead buffer.
bool is_modifier(uint8_t scan) {
  switch (scan) {
    case 0x1D: case 0x2A: case 0x36: case 0x38: case 0x3A: case 0x45: case 0x46: return true;
    default: return false;
  }
}

}  // namespace

void Keyboard::event(const KeyEvent& event, uint8_t scan) {
  if (event.usage != 0) {
    held_usages_[event.usage] = event.down;
  } else if (event.scan != 0 && event.scan < 128) {
    held_scans_[event.scan] = event.down;
  }
  if (handler_ != nullptr) {
    handler_->key(event);
    return;
  }
  // The system service keeps presses (and repeats) until they are read.
  if (!event.down || (event.character == 0 && (scan == 0 || is_modifier(scan)))) return;
  if (typed_.size() >= TYPE_AHEAD_CAPACITY) return;  // a full buffer drops the key
  typed_.push_back(TypedKey{event.character, scan});
}

void Keyboard::release_all() {
  for (int usage = 1; usage < KEY_POSITIONS; ++usage) {
    if (!held_usages_[usage]) continue;
    KeyEvent up;
    up.usage = static_cast<uint8_t>(usage);
    event(up, 0);
  }
  for (int scan = 1; scan < 128; ++scan) {
    if (!held_scans_[scan]) continue;
    KeyEvent up;
    up.scan = static_cast<uint8_t>(scan);
    event(up, 0);
  }
}

std::optional<TypedKey> Keyboard::take_typed() {
  if (typed_.empty()) return std::nullopt;
  const TypedKey key = typed_.front();
  typed_.pop_front();
  return key;
}

}  // namespace rebote
