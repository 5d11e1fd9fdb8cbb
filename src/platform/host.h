// What the machine needs from whoever runs it: time passing, keys in, frames and sound out.
#pragma once

#include <cstdint>

#include "platform/tone_entry.h"

namespace rebote {

class Machine;

// The machine's time is virtual: it moves on only while the main flow waits.
// A host that follows the wall clock sleeps in `waited` until real time has
// caught up; a headless host does not.
class Host {
 public:
  virtual ~Host() = default;
  // The clock has just reached `tick`: hand over the key events that belong
  // to it (Machine::key_event). May end the run by throwing RunEnded.
  virtual void clock_tick(Machine& machine, uint64_t tick) = 0;
  // The main flow is waiting at machine.now_clocks(); the screen holds a
  // complete frame. May end the run by throwing RunEnded.
  virtual void waited(Machine& machine) = 0;
  // The speaker plays the square of `divisor` from at_clocks on (0: off).
  virtual void speaker(uint64_t at_clocks, uint16_t divisor) = 0;
  // The player took an entry from the queue.
  virtual void entry_taken(uint64_t music_tick, const ToneEntry& entry) = 0;
};

}  // namespace rebote
