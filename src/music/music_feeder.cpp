// Feeding the menu's background tune to the music player, one item at a time.
#include <string>

#include "shell/data_list.h"
#include "shell/program.h"

namespace rebote {

void Program::MUSIC_RESTART() { m.data().RESTORE_TO(ITEM_TUNE); }

// The item goes to the player by reference ("X" and its number), which plays
// exactly as the item's own text would.
void Program::MUSIC_REFILL() {
  MUSIC_ITEM = m.data().READ_ITEM();
  if (MUSIC_ITEM == "*") {
    MUSIC_RESTART();
    MUSIC_ITEM = m.data().READ_ITEM();
  }
  m.PLAY_MUSIC("X" + std::to_string(m.data().position() - 1) + ";");
}

void Program::MUSIC_DRAIN() {
  while (m.MUSIC_QUEUE_COUNT() != 0) {
  }
}

}  // namespace rebote
