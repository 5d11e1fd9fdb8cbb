// A machine on a host that hands over key events at chosen ticks, for tests of the services.
#pragma once

#include <map>
#include <vector>

#include "data/data_list.h"
#include "platform/machine.h"

namespace rebote::testing {

// Feeds a Machine the key events a test planned for each clock tick and logs the speaker changes
// and tone entries the machine reports. A test fills `keys` by tick number, lets the machine run,
// then compares the two logs; MachineFixture below ties such a host to a machine.
class TestHost : public Host {
 public:
  void clock_tick(Machine& machine, uint64_t tick) override {
    const auto found = keys.find(tick);
    if (found == keys.end()) return;
    for (const KeyEvent& key : found->second) machine.key_event(key);
  }
  void waited(Machine&) override {}
  void speaker(uint64_t at_clocks, uint16_t divisor) override { speaker_changes.push_back({at_clocks, divisor}); }
  void entry_taken(uint64_t music_tick, const ToneEntry& entry) override { taken.push_back({music_tick, entry}); }

  std::map<uint64_t, std::vector<KeyEvent>> keys;
  struct SpeakerChange {
    uint64_t at_clocks;
    uint16_t divisor;
  };
  struct Taken {
    uint64_t music_tick;
    ToneEntry entry;
  };
  std::vector<SpeakerChange> speaker_changes;
  std::vector<Taken> taken;
};

inline KeyEvent scan_key(uint8_t scan, bool down, uint8_t character = 0) {
  KeyEvent key;
  key.scan = scan;
  key.down = down;
  key.character = character;
  return key;
}

struct MachineFixture {
  // Must stay above the machine: members are built in this order, and the machine's constructor is
  // handed the host.
  TestHost host;
  Machine machine{host, DATA_LIST()};
};

}  // namespace rebote::testing
