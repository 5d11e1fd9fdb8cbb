// The high-score table kept in the player's file: read, merged into under a lock, never clobbered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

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
// entries, and replaces it atomically, keeping its mode and owner.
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

  const std::filesystem::path& path() const { return path_; }
  // Whether a save has failed on the way to the disk (not a file left alone as the user's).
  bool save_failed() const { return save_failed_; }

 private:
  bool merge(const std::vector<RecordEntry>& entries);
  bool merge_locked(const std::filesystem::path& target, const LockedRecordFile& file,
                    const std::vector<RecordEntry>& entries, std::string& problem);
  void keep_in_memory(const std::string& why);

  std::filesystem::path path_;
  std::ostream& reports_;
  // What the file held when this run last read or wrote it, and whether the
  // file is not this run's to write; a save (const to the program) keeps them.
  RecordTable known_;
  bool memory_only_ = false;
  bool save_failed_ = false;
};

// The table as the file holds it, and back; `parse_records` explains what is wrong in `problem`.
// Only the exact form `format_records` writes is read, so a save never drops what a file held.
std::string format_records(const RecordTable& table, LineEnd line_end = LineEnd::Lf);
bool parse_records(std::string_view text, RecordText& read, std::string& problem);

// The entries of `now` that `before` does not hold (an empty name counts as the default one).
std::vector<RecordEntry> added_entries(const RecordTable& now, const RecordTable& before);

}  // namespace rebote
