// The high-score table kept in the player's file: read, merged into under a lock, never clobbered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/safe_save.h"
#include "shell/records.h"

namespace rebote {

inline constexpr int MAX_RECORD_NAME = 8;

// How the lines of a table end; a save keeps the form the file had.
enum class LineEnd { Lf, CrLf };

// A table as the file holds it.
struct RecordText {
  RecordTable table;
  LineEnd line_end = LineEnd::Lf;
};

struct LockedRecordFile;

// One score with its name.
struct RecordEntry {
  int16_t score = 0;
  std::string name;
};

// The file holds a header line and one line "SCORE NAME" per entry, best first.
//
// The file is the player's: it is written only when it was read as a table (or
// did not exist), is a regular file with no other hard links, and this run may
// write it and keep its owner. Otherwise that is reported once and this run's
// scores stay in memory. A symlink is followed and its target written.
// Each save locks the file, reads the table it holds now, adds this run's new
// entries, and replaces it atomically, keeping its mode and owner. While
// another run holds the lock longer than the save's patience allows, the new
// entries wait in memory for the next save or for finish_saves().
class RecordFile final : public RecordStore {
 public:
  RecordFile(std::filesystem::path path, std::ostream& reports) : path_(std::move(path)), reports_(reports) {}

  // Fills `table` from the file. A missing or empty file leaves the table as it
  // is. Returns whether a table was read.
  bool load(RecordTable& table);
  // Adds the entries of `table` that the file did not hold when this run last
  // read or wrote it (the record just put in) to the table the file holds now,
  // under the file's lock. A failure is reported and the run goes on.
  bool save(const RecordTable& table) override;

  // How long each save waits for another run's lock (by default up to LOCK_WAIT_SECONDS).
  void wait_for_lock_by(LockPatience patience) { patience_ = std::move(patience); }
  // Saves what a lock kept waiting, with `patience`; when it still cannot, says the new scores are lost and
  // counts that as a failed save.
  void finish_saves(const LockPatience& patience);
  // Whether new entries wait for a lock another run holds.
  bool saves_pending() const { return pending_; }

  const std::filesystem::path& path() const { return path_; }
  // Whether a save has failed on the way to the disk (not a file left alone as the user's).
  bool save_failed() const { return save_failed_; }

 private:
  bool merge(const std::vector<RecordEntry>& entries, const LockPatience& patience);
  bool merge_locked(const std::filesystem::path& target, const LockedRecordFile& file,
                    const std::vector<RecordEntry>& entries, std::string& problem);
  void keep_in_memory(const std::string& why);

  std::filesystem::path path_;
  std::ostream& reports_;
  // What the file held when this run last read or wrote it, and whether the
  // file is not this run's to write; a save (const to the program) keeps them.
  RecordTable known_;
  RecordTable latest_;  // the table of the last save, for a save the lock kept waiting
  bool pending_ = false;
  LockPatience patience_ = patience_for(LOCK_WAIT_SECONDS);
  bool memory_only_ = false;
  bool save_failed_ = false;
};

// The table as the file holds it, and back; `parse_records` explains what is wrong in `problem`.
// Only the exact form `format_records` writes is read, so a save never drops what a file held.
std::string format_records(const RecordTable& table, LineEnd line_end = LineEnd::Lf);
bool parse_records(std::string_view text, RecordText& read, std::string& problem);

// The entries of `now` that `before` does not hold (an empty name counts as the default one).
std::vector<RecordEntry> added_entries(const RecordTable& now, const RecordTable& before);

// For a keeper of the table other than a file (the browser's storage), under its own lock: the table `held`
// keeps now (nullopt: none yet) with the entries that the file text `now` has and `before` had not (this run's
// records since it last kept them; `before` empty: none kept yet) put in, in the form `held` has. nullopt with
// `problem` when `held` or `now` is no table.
std::optional<std::string> merged_records(const std::optional<std::string>& held, std::string_view now,
                                          std::string_view before, std::string& problem);

}  // namespace rebote
