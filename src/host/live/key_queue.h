// A live host's key events on their way to the machine: kept in the order they happened, handed over at clock ticks.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace rebote {

// Key positions (USB usages) with a character of their own that no text event brings.
inline constexpr uint8_t USAGE_ENTER = 40;
inline constexpr uint8_t USAGE_ESCAPE = 41;
inline constexpr uint8_t USAGE_BACKSPACE = 42;
inline constexpr uint8_t USAGE_TAB = 43;
inline constexpr uint8_t USAGE_KEYPAD_ENTER = 88;

inline constexpr uint8_t CHARACTER_ENTER = 13;
inline constexpr uint8_t CHARACTER_ESCAPE = 27;
inline constexpr uint8_t CHARACTER_BACKSPACE = 8;
inline constexpr uint8_t CHARACTER_TAB = 9;

enum class KeyInputKind { Key, ReleaseAll };

// One thing the keyboard did: a key went down or up, or every key went up at once.
struct KeyInput {
  KeyInputKind kind = KeyInputKind::Key;
  KeyEvent event;
};

// The code page 437 character of the first character of a UTF-8 text, 0 when it has none (a control code's glyph
// is none: a text never types Enter or Backspace).
uint8_t cp437_from_utf8(std::string_view utf8);

// The character a key types by itself whatever the layout (Enter, Esc, Backspace, Tab), else 0.
uint8_t control_character(uint8_t usage);

// The game takes about half a second of keys from the queue in this many events: nine clock ticks, each
// with a release and a press.
inline constexpr size_t KEY_QUEUE_LIMIT = 18;

// Collects the keyboard's events as they come and gives them out tick by tick. The queue stays short whatever
// the player hammers: a press of a key whose last press is still waiting merges into it, and a press that
// finds the queue full is dropped (and so is its release). A release of a key the machine will hold is never
// dropped, so no key sticks.
class KeyQueue {
 public:
  // A key went down (again, while held: a repeat) or up.
  void key(uint8_t usage, bool down);
  // A key event made by the host itself (a gamepad's): no text follows it.
  void event(const KeyEvent& event);
  // The text a key typed, as the player's layout makes it: it belongs to the key that went down just before.
  void text(std::string_view utf8);
  // The window or the page lost the keyboard focus: every key goes up.
  void focus_lost();
  // This key's press belongs to the host itself (Alt+Enter): neither it, its repeats nor its release reach
  // the machine.
  void keep_from_machine(uint8_t usage);

  // What the machine gets at this clock tick, in order. A key that went down in this batch goes up one tick
  // later at the earliest, so that a quick tap is seen held for a tick; the release and all that follows it
  // wait for the next tick.
  std::vector<KeyInput> take_for_tick();
  bool empty() const { return pending_.empty(); }
  size_t size() const { return pending_.size(); }

 private:
  // A key position, or past them a scan code named directly.
  static constexpr size_t KEY_IDENTITIES = KEY_POSITIONS + SCAN_CODES;
  using WentDown = std::bitset<KEY_IDENTITIES>;
  static size_t identity(const KeyEvent& event);
  static bool releases(const KeyInput& input, const WentDown& went_down, bool any_went_down);
  // Queues a key going down or up unless it merges or the queue is full; false when it was left out.
  bool push_key(const KeyInput& input);
  void push(const KeyInput& input);
  void pop();

  std::deque<KeyInput> pending_;
  std::array<uint16_t, KEY_IDENTITIES> pending_of_{};  // events of each key in the queue
  WentDown last_pending_down_;                         // the newest queued event of the key is a press
  WentDown held_after_;                                // the key is held once the machine has taken the whole queue
  std::bitset<KEY_POSITIONS> kept_from_machine_;
  bool text_may_follow_ = false;  // the last event was a key going down that may still get its text
};

}  // namespace rebote
