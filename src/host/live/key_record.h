// A live session's keys written down as an input script of the headless host, so that it replays the same.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <ostream>
#include <string>

#include "host/live/key_queue.h"
#include "media/script.h"

namespace rebote {

// Lines "TICK down KEY" / "TICK up KEY" with the script's key names, "scN" for a key the script has no name for.
// A key that typed a character the key's name does not (another layout, Shift) while presses go to the type-ahead
// buffer is written "TICK type C": what reads the buffer sees the same character; one that typed nothing where its
// name types something (the keypad without Num Lock) goes down and up by its scan code.
class KeyRecorder {
 public:
  explicit KeyRecorder(std::ostream& out);

  // `input` reaches the machine at clock tick `tick`. `scan`: the code the machine's key map gives the key's
  // position. `typing`: no key handler is installed, so a press lands in the type-ahead buffer.
  void record(uint64_t tick, const KeyInput& input, uint8_t scan, bool typing);

 private:
  void down(uint64_t tick, const KeyEvent& event, uint8_t scan, bool typing);
  void up(uint64_t tick, const KeyEvent& event);
  void release_all(uint64_t tick);
  void line(uint64_t tick, std::string_view verb, std::string_view what);
  static std::string scan_name(uint8_t scan);

  std::ostream& out_;
  std::array<std::string, KEY_POSITIONS> names_;          // the script's name of each key position, if it has one
  std::array<uint8_t, KEY_POSITIONS> name_characters_{};  // what that name types
  std::bitset<KEY_POSITIONS> held_usages_;
  std::array<std::string, KEY_POSITIONS> held_as_;  // the name a held position went down with
  std::bitset<SCAN_CODES> held_scans_;
};

// The text of a `type` line that types code page 437 character `code`; empty when a script cannot type it.
std::string typable_text(uint8_t code);

}  // namespace rebote
