// The tune feeder: the menu's background tune, handed to the music player one item at a time.
#pragma once

#include <string>

#include "platform/machine.h"

namespace rebote {

class MusicFeeder {
 public:
  explicit MusicFeeder(Machine& machine) : m(machine) {}

  void MUSIC_RESTART();
  void MUSIC_REFILL();
  void MUSIC_DRAIN();

 private:
  Machine& m;
  std::string MUSIC_ITEM;
};

}  // namespace rebote
