// The input of a host that follows the wall clock: the player's keys, text and pads as they come, the focus lost,
// and at each clock tick the keys due handed to the machine (a script's first), each written down when recorded.
#include "host/live/live_input.h"

#include "platform/machine.h"
#include "shell/program.h"

namespace rebote {

// The machine lets go of every key; the pads start again from nothing held.
void LiveInput::focus_lost() {
  keys_.focus_lost();
  for (auto& [pad, keys] : pads_) keys.forget();
}

// The control keys of the moment, and what the program waits for.
ControlScans LiveInput::control_scans_now() const {
  ControlScans scans;
  if (program_ != nullptr) scans = control_scans(program_->control_scans());
  const bool typing = machine_ != nullptr && machine_->keyboard().connected() == nullptr;
  scans.mode = pad_mode(typing, program_ != nullptr && program_->screen() == Screen::MAIN_MENU);
  return scans;
}

void LiveInput::pad_button(int pad, PadButton button, bool down) {
  pads_[pad].button(button, down, control_scans_now(), pad_events_);
  queue_pad_keys();
}

void LiveInput::pad_stick(int pad, int x) {
  pads_[pad].stick(x, control_scans_now(), pad_events_);
  queue_pad_keys();
}

// Whatever the pad held goes up.
void LiveInput::pad_gone(int pad) {
  const auto found = pads_.find(pad);
  if (found == pads_.end()) return;
  found->second.release_all(pad_events_);
  pads_.erase(found);
  queue_pad_keys();
}

void LiveInput::queue_pad_keys() {
  for (const KeyEvent& key : pad_events_) keys_.event(key);
  pad_events_.clear();
}

void LiveInput::hand_over_keys(Machine& machine, uint64_t tick) {
  // The record takes the scan code the machine looked up, and whether the press types (as it was before it).
  const auto hand_over = [&](const KeyInput& input) {
    const bool typing = machine.keyboard().connected() == nullptr;
    uint8_t scan = 0;
    if (input.kind == KeyInputKind::ReleaseAll) {
      machine.release_all_keys();
    } else {
      scan = machine.key_event(input.event);
    }
    if (recorder_ != nullptr) recorder_->record(tick, input, scan, typing);
  };
  script_.play_until(tick, [&](const KeyEvent& key) { hand_over(KeyInput{KeyInputKind::Key, key}); });
  if (!pads_.empty()) {
    const ControlScans scans = control_scans_now();
    for (auto& [pad, keys] : pads_) keys.tick(scans, pad_events_);
    queue_pad_keys();
  }
  if (keys_.empty()) return;
  for (const KeyInput& input : keys_.take_for_tick()) hand_over(input);
}

}  // namespace rebote
