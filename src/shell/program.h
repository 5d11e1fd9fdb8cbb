// The program as its hosts see it: the dispatcher that runs the screens, and a read-only view.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "game/control_keys.h"
#include "platform/machine.h"
#include "shell/records.h"
#include "shell/trace.h"
#include "texts/catalog.h"

namespace rebote {

struct Rooms;

// What a host may read of a running program.
class ProgramView {
 public:
  explicit ProgramView(const Rooms& rooms) : rooms_(rooms) {}

  // The scan codes of the control keys of the moment (left, right, jump, pause).
  ControlKeyScans control_scans() const;
  // The scan codes the run started with (kept ones or the defaults); empty before start-up.
  const std::optional<ControlKeyScans>& starting_keys() const;
  int16_t VIDAS() const;
  long frames_played() const;

 private:
  const Rooms& rooms_;
};

class Program {
 public:
  // The program shows the texts of `texts` (Spanish unless told).
  explicit Program(Machine& machine, TraceSink* trace = nullptr, Catalog texts = Catalog());
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Before the run: the high-score table to start from and where to keep it.
  void start_with_records(const RecordTable& table, RecordStore* store);
  // Before the run: the control keys to take at start-up in place of the defaults.
  void start_with_keys(const ControlKeyScans& scans);

  // Runs the main flow from START_UP until the program ends.
  void run();

  const ProgramView& view() const { return view_; }

 private:
  class Dispatcher;
  std::unique_ptr<Dispatcher> dispatcher_;
  ProgramView view_;
};

}  // namespace rebote
