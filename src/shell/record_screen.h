// The high-score table of the run, where it is kept, and the screen that shows it.
#pragma once

#include <cstdint>
#include <string>

#include "game/screen.h"
#include "lowlevel/keyboard_routine.h"
#include "platform/machine.h"
#include "shell/records.h"
#include "texts/catalog.h"

namespace rebote {

class RecordScreen {
 public:
  RecordScreen(Machine& machine, KeyboardRoutine& keyboard, const Catalog& texts)
      : m(machine), keyboard_(keyboard), texts_(texts) {}

  // Before the run: the table to start from and where to keep it (none: nowhere).
  void start_with(const RecordTable& table, RecordStore* store) {
    records_ = table;
    store_ = store;
  }

  Screen TABLA_DE_RECORDS();

  bool is_record(int16_t score) const { return records_.is_record(score); }
  // Puts a record in the table and keeps the table at once.
  void keep(int16_t score, std::string name);
  const RecordTable& table() const { return records_; }
  // How many times the table went to its store.
  uint64_t saves() const { return saves_; }

 private:
  void draw_record_title();
  void draw_record_entry(int entry);

  Machine& m;
  KeyboardRoutine& keyboard_;
  const Catalog& texts_;
  RecordTable records_;
  RecordStore* store_ = nullptr;
  uint64_t saves_ = 0;
};

}  // namespace rebote
