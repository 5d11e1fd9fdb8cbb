// The program played from a replay's head.
#include "replay/replay_play.h"

#include "platform/runtime_error.h"

namespace rebote {

void ReplayPlay::set_up(const ReplayHeader& header, RecordStore& records) {
  program_.start_with_records(*header.table, &records);
  program_.start_with_keys(*header.keys);
  if (header.random_state) program_.start_games_with_random_state(*header.random_state);
}

void ReplayPlay::play() {
  // A host ends a run by throwing RunEnded from a callback, so that is a normal stop here; its
  // exit code is dropped.
  try {
    machine_.start();
    program_.run();
  } catch (const RunEnded&) {
  }
}

}  // namespace rebote
