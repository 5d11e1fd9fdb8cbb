// Keeping the high-score table in a file between runs, for players who ask for it.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "shell/records.h"

namespace rebote {

inline constexpr int MAX_RECORD_NAME = 8;

// The file holds a header line and one line "SCORE NAME" per entry, best first.
class RecordFile final : public RecordStore {
 public:
  RecordFile(std::filesystem::path path, std::ostream& reports) : path_(std::move(path)), reports_(reports) {}

  // Fills `table` from the file. A missing file leaves the table as it is; a
  // damaged one is reported and ignored. Returns whether the file was used.
  bool load(RecordTable& table) const;
  // Writes the table atomically (a temporary file, then a rename); a failure
  // is reported and the run goes on.
  bool save(const RecordTable& table) const override;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::ostream& reports_;
};

// The table as the file holds it, and back; `parse_records` explains what is wrong in `problem`.
std::string format_records(const RecordTable& table);
bool parse_records(const std::string& text, RecordTable& table, std::string& problem);

}  // namespace rebote
