// Feeding the menu's background tune to the music player, one item at a time.
#include "music/music_feeder.h"

#include "data/data_list.h"

namespace rebote {

void MusicFeeder::MUSIC_RESTART() { m.data().RESTORE_TO(ITEM_TUNE); }

// The item goes to the player by reference ("X" and its number), which plays
// exactly as the item's own text would.
void MusicFeeder::MUSIC_REFILL() {
  MUSIC_ITEM = m.data().READ_ITEM();
  if (MUSIC_ITEM == "*") {
    MUSIC_RESTART();
    MUSIC_ITEM = m.data().READ_ITEM();
  }
  m.PLAY_MUSIC("X" + std::to_string(m.data().position() - 1) + ";");
}

void MusicFeeder::MUSIC_DRAIN() {
  while (m.MUSIC_QUEUE_COUNT() != 0) {
  }
}

}  // namespace rebote
