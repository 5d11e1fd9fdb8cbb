// The input of a host that follows the wall clock: the player's keys, text and pads as they come, the focus lost,
// and at each clock tick the keys due handed to the machine (a script's first), each written down when recorded.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "host/live/key_queue.h"
#include "host/live/key_record.h"
#include "host/live/pad_keys.h"
#include "media/script.h"

namespace rebote {

class Machine;
class ProgramView;

class LiveInput {
 public:
  // `recorder`: where the keys handed over are written down, if anywhere.
  explicit LiveInput(KeyRecorder* recorder = nullptr) : recorder_(recorder) {}

  // Keys to press at their clock ticks besides the player's (a recorded session watched again).
  void play_script(std::vector<ScriptEvent> script) { script_ = ScriptReplay(std::move(script)); }
  // More of the script, after what it holds: the keys of a game still being played elsewhere.
  void play_more(const std::vector<ScriptEvent>& more) { script_.append(more); }
  // The program whose control keys the pads press, and whose screen and machine say what the pads mean.
  void attach(const ProgramView& program, const Machine& machine) {
    program_ = &program;
    machine_ = &machine;
  }

  // From the platform, at any time: keys by position (USB usage), the text a key typed, the focus lost.
  void key(uint8_t usage, bool down) { keys_.key(usage, down); }
  void keep_from_machine(uint8_t usage) { keys_.keep_from_machine(usage); }
  void text(std::string_view utf8) { keys_.text(utf8); }
  void focus_lost();
  // The pads, by the platform's own number for each.
  void pad_button(int pad, PadButton button, bool down);
  void pad_stick(int pad, int x);
  void pad_gone(int pad);

  // Hands the keys due at clock tick `tick` to the machine: the script's first, then the queue's.
  void hand_over_keys(Machine& machine, uint64_t tick);

 private:
  ControlScans control_scans_now() const;
  void queue_pad_keys();

  KeyQueue keys_;
  std::map<int, PadKeys> pads_;
  std::vector<KeyEvent> pad_events_;
  ScriptReplay script_;
  KeyRecorder* recorder_ = nullptr;
  const ProgramView* program_ = nullptr;
  const Machine* machine_ = nullptr;
};

}  // namespace rebote
