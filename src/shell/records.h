// The high-score table of the run: six scores with their names, best first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rebote {

inline constexpr int RECORD_ENTRIES = 6;
inline constexpr std::string_view DEFAULT_RECORD_NAME = "KELVORA";

// Entries are numbered 1..6; element 0 is not used. The table starts with
// every score 0 and every name empty.
struct RecordTable {
  std::array<int16_t, RECORD_ENTRIES + 1> RECORD_SCORE{};
  std::array<std::string, RECORD_ENTRIES + 1> RECORD_NAME{};

  // A game makes a record only by beating the last entry.
  bool is_record(int16_t score) const { return RECORD_SCORE[RECORD_ENTRIES] < score; }
  // Puts the entry at its place, if it earns one.
  void insert(int16_t score, std::string name);
};

// Where the records of a run are kept beyond it, if anywhere.
class RecordStore {
 public:
  virtual ~RecordStore() = default;
  // Keeps `table`, into which a record has just been put.
  virtual bool save(const RecordTable& table) = 0;
};

}  // namespace rebote
