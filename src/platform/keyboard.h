// The keyboard: keys going down and up, the installed key handler, and the
// system service's type-ahead buffer of typed characters.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/scan_codes.h"

namespace rebote {

inline constexpr int TYPE_AHEAD_CAPACITY = 15;
inline constexpr uint16_t KEY_MAP_OFFSET = 0xFE00;  // the handler file: host key position -> scan code
inline constexpr int KEY_POSITIONS = 256;

// A key moving, as the host's keyboard reports it. `usage` is the key's
// physical position (USB HID usage, 0 = none); a tool may name a scan code
// directly in `scan` instead. `character` is the code page 437 character the
// key produces on its own, 0 for keys without one.
struct KeyEvent {
  uint8_t usage = 0;
  uint8_t scan = 0;
  bool down = false;
  uint8_t character = 0;
};

// One key waiting in the type-ahead buffer.
struct TypedKey {
  uint8_t character = 0;
  uint8_t scan = 0;
};

// Receives each key's scan code (0 for a key position the map leaves out) and
// its move while the game's key handler is installed.
class KeyHandler {
 public:
  virtual ~KeyHandler() = default;
  virtual void key(uint8_t scan, bool down) = 0;
};

class Keyboard {
 public:
  // Where presses go: the installed handler, or (nullptr) the type-ahead buffer.
  void connect(KeyHandler* handler) { handler_ = handler; }
  KeyHandler* connected() const { return handler_; }

  // A key went down or up. `scan` is the code the key position maps to.
  // A down of a key already down is a repeat.
  void event(const KeyEvent& event, uint8_t scan);
  // The key going up of every key held, positions first, then scan codes
  // named directly; the machine sends them when the window loses the focus.
  std::vector<KeyEvent> releases() const;

  std::optional<TypedKey> take_typed();
  bool typed_waiting() const { return !typed_.empty(); }
  bool held(uint8_t usage) const { return held_usages_[usage]; }

 private:
  KeyHandler* handler_ = nullptr;
  std::deque<TypedKey> typed_;
  std::bitset<KEY_POSITIONS> held_usages_;
  std::bitset<SCAN_CODES> held_scans_;
};

}  // namespace rebote
