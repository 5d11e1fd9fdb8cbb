// The program played from a replay's head: one run is its machine's host, its trace and its records store.
#pragma once

#include "data/data_list.h"
#include "platform/machine.h"
#include "replay/replay_file.h"
#include "replay/replay_verifier.h"
#include "shell/program.h"

namespace rebote {

class ReplayPlay {
 public:
  // The program set up as the head says: its records table, its control keys and, for a later game of a
  // session, the random state its games start from. The head must name a table and keys.
  template <typename Run>
  ReplayPlay(Run& run, const ReplayHeader& header, const GameData& data)
      : machine_(run, DATA_LIST(), data.files()), program_(machine_, &run) {
    run.watch(program_.view());
    set_up(header, run);
  }

  // Plays until the run ends it; a run-time error of the game is thrown on.
  void play();
  const ProgramView& view() const { return program_.view(); }

 private:
  void set_up(const ReplayHeader& header, RecordStore& records);

  Machine machine_;
  Program program_;
};

}  // namespace rebote
