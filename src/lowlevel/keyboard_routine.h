// The game's keyboard routine: the key-state table, its handler, its mailboxes and the wait for a key.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

namespace rebote {

class Machine;

inline constexpr uint16_t HANDLER_OFFSET = KEY_MAP_OFFSET;  // FE00h: where TECLAINT.BIN is loaded
inline constexpr uint16_t KEY_TABLE_OFFSET = 0xFF00;
// The table's address as the program keeps it, in a signed 16-bit variable.
inline constexpr int16_t KEY_TABLE_BASE_ADDRESS = static_cast<int16_t>(KEY_TABLE_OFFSET);
inline constexpr int KEY_TABLE_KEYS = SCAN_CODES;  // one byte per scan code
inline constexpr int KEY_TABLE_CLEARED_BYTES = 129;     // the table and the byte after it
inline constexpr uint16_t MAILBOX_KEY_COUNT = 0xFFF8;
inline constexpr uint16_t SAVED_CONNECTION = 0xFFF9;  // offset word, then segment word
inline constexpr uint16_t MAILBOX_LOWEST_KEY = 0xFFFE;
inline constexpr uint8_t NO_KEY_HELD = 0x80;
inline constexpr uint8_t KEY_HELD = 0xFF;

// The handler keeps one byte per scan code: non-zero while the key is held.
// The machine gives it each key's scan code, found for a key position in the
// table that the handler file loaded at FE00h carries.
class KeyboardRoutine : private KeyHandler {
 public:
  explicit KeyboardRoutine(Machine& machine) : machine_(machine) {}

  // 0 remove, 1 install, 2 lowest held key to FFFEh, 3 clear, 4 count to FFF8h.
  void TECLADO(int16_t code);

  // The wait of every screen and of the pause: every key let go, the
  // type-ahead dropped, then one new key.
  void WAIT_KEY();

 private:
  void key(uint8_t scan, bool down) override;
  void install();
  void remove();
  void clear_table();

  Machine& machine_;
};

}  // namespace rebote
