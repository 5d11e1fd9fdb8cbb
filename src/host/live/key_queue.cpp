// A live host's key events on their way to the machine: kept in the order they happened, handed over at clock ticks.
#include "host/live/key_queue.h"

#include "platform/font.h"
#include "platform/utf8.h"

namespace rebote {

namespace {

// Queues key events in the order they happened and gives them out in batches, one per clock tick.
// Presses and releases pass through push_key, which uses per-key bits to merge or drop them, while
// push and pop keep the per-key counts in step with the queue. Text amends the newest queued
// press, so it has to arrive right after its key.
constexpr char32_t FIRST_PLAIN_ASCII = 32;
constexpr char32_t LAST_PLAIN_ASCII = 126;
constexpr int CP437_CODES = 256;

}  // namespace

uint8_t cp437_from_utf8(std::string_view utf8) {
  size_t at = 0;
  const char32_t c = next_utf8(utf8, at).value_or(0);
  if (c >= FIRST_PLAIN_ASCII && c <= LAST_PLAIN_ASCII) return static_cast<uint8_t>(c);
  if (c == 0) return 0;
  // A text is a printable character: the glyphs of the control codes (a note for 13) never type one.
  for (int code = static_cast<int>(LAST_PLAIN_ASCII) + 1; code < CP437_CODES; ++code) {
    if (CP437_UNICODE[static_cast<size_t>(code)] == c) return static_cast<uint8_t>(code);
  }
  return 0;
}

uint8_t control_character(uint8_t usage) {
  switch (usage) {
    case USAGE_ENTER:
    case USAGE_KEYPAD_ENTER: return CHARACTER_ENTER;
    case USAGE_ESCAPE: return CHARACTER_ESCAPE;
    case USAGE_BACKSPACE: return CHARACTER_BACKSPACE;
    case USAGE_TAB: return CHARACTER_TAB;
    default: return 0;
  }
}

void KeyQueue::key(uint8_t usage, bool down) {
  text_may_follow_ = false;
  if (usage == 0) return;
  // A kept key swallows its press and repeats until its release, which clears the mark, so the
  // next press is queued again.
  if (kept_from_machine_[usage]) {
    if (!down) kept_from_machine_[usage] = false;
    return;
  }
  KeyInput input;
  input.event.usage = usage;
  input.event.down = down;
  input.event.character = down ? control_character(usage) : 0;
  const bool queued = push_key(input);
  // Without a queued press, text would land on another key's event; after Enter it would replace
  // the 13.
  text_may_follow_ = queued && down && input.event.character == 0;
}

void KeyQueue::event(const KeyEvent& event) {
  text_may_follow_ = false;
  KeyInput input;
  input.event = event;
  push_key(input);
}

void KeyQueue::text(std::string_view utf8) {
  if (!text_may_follow_ || pending_.empty()) return;
  pending_.back().event.character = cp437_from_utf8(utf8);
  text_may_follow_ = false;
}

void KeyQueue::focus_lost() {
  text_may_follow_ = false;
  kept_from_machine_.reset();
  // Once everything is released, an older key's late release is left out, and a new press is not
  // merged with one queued before it.
  held_after_.reset();
  last_pending_down_.reset();
  if (!pending_.empty() && pending_.back().kind == KeyInputKind::ReleaseAll) return;
  KeyInput input;
  input.kind = KeyInputKind::ReleaseAll;
  push(input);
}

void KeyQueue::keep_from_machine(uint8_t usage) {
  text_may_follow_ = false;
  if (usage != 0) kept_from_machine_[usage] = true;
}

bool KeyQueue::push_key(const KeyInput& input) {
  const size_t id = identity(input.event);
  if (!input.event.down) {
    if (!held_after_[id]) return false;  // its press was left out, or the machine lets go of it anyway
    held_after_[id] = false;
    last_pending_down_[id] = false;
  } else {
    // The limit stops presses only: with 18 events waiting, a release of a held key still goes in.
    if (last_pending_down_[id] || pending_.size() >= KEY_QUEUE_LIMIT) return false;
    held_after_[id] = true;
    last_pending_down_[id] = true;
  }
  push(input);
  return true;
}

void KeyQueue::push(const KeyInput& input) {
  if (input.kind == KeyInputKind::Key) ++pending_of_[identity(input.event)];
  pending_.push_back(input);
}

void KeyQueue::pop() {
  const KeyInput& input = pending_.front();
  if (input.kind == KeyInputKind::Key) {
    const size_t id = identity(input.event);
    // At zero no press is left to merge into, so a held key's next repeat is queued again.
    if (--pending_of_[id] == 0) last_pending_down_[id] = false;
  }
  pending_.pop_front();
}

size_t KeyQueue::identity(const KeyEvent& event) {
  // Scan codes are numbered after the key positions, so the two never share a slot.
  return event.usage != 0 ? event.usage : KEY_POSITIONS + event.scan % SCAN_CODES;
}

bool KeyQueue::releases(const KeyInput& input, const WentDown& went_down, bool any_went_down) {
  if (input.kind == KeyInputKind::ReleaseAll) return any_went_down;
  return !input.event.down && went_down[identity(input.event)];
}

std::vector<KeyInput> KeyQueue::take_for_tick() {
  std::vector<KeyInput> ready;
  WentDown went_down;
  bool any_went_down = false;
  // With A down, A up, B down waiting, the first tick takes A down and the next takes A up and B
  // down.
  while (!pending_.empty() && !releases(pending_.front(), went_down, any_went_down)) {
    const KeyInput& input = pending_.front();
    if (input.kind == KeyInputKind::Key && input.event.down) {
      went_down[identity(input.event)] = true;
      any_went_down = true;
    }
    // Copied before pop, which destroys the element that input refers to.
    ready.push_back(input);
    pop();
  }
  if (pending_.empty()) text_may_follow_ = false;
  return ready;
}

}  // namespace rebote
