// Fuzz target: arbitrary bytes read as a records file, and a record merged into what was read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adapters/record_file.h"

namespace rebote {
namespace {

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_records: %s\n", what.c_str());
  std::abort();
}

bool same_table(const RecordTable& a, const RecordTable& b) {
  return a.RECORD_SCORE == b.RECORD_SCORE && a.RECORD_NAME == b.RECORD_NAME;
}

void check_table(const RecordTable& table) {
  for (int i = 1; i <= RECORD_ENTRIES; ++i) {
    const auto slot = static_cast<size_t>(i);
    if (table.RECORD_SCORE[slot] < 0) fault("a negative score");
    if (i > 1 && table.RECORD_SCORE[slot] > table.RECORD_SCORE[slot - 1]) fault("scores out of order");
    if (table.RECORD_NAME[slot].size() > MAX_RECORD_NAME) fault("a name longer than 8 characters");
  }
}

// A table that was read is written back as it was, and takes a new record
// that reads back the same, with that record the only entry added.
void check_read_table(std::string_view text, const RecordText& read, int16_t score) {
  check_table(read.table);
  if (format_records(read.table, read.line_end) != text) fault("a table read is not written back as it was");
  if (!added_entries(read.table, read.table).empty()) fault("a table adds entries to itself");
  RecordTable grown = read.table;
  grown.insert(score, "FUZZ");
  const std::vector<RecordEntry> added = added_entries(grown, read.table);
  const bool placed = !same_table(grown, read.table);
  if (added.size() != (placed ? 1u : 0u)) fault("the entries added are not the one record put in");
  RecordText again;
  std::string problem;
  if (!parse_records(format_records(grown, read.line_end), again, problem))
    fault("a saved table is refused: " + problem);
  if (!same_table(again.table, grown) || again.line_end != read.line_end) fault("a saved table reads back otherwise");
}

void run_case(std::string_view text) {
  RecordText read;
  read.table.insert(7, "SENTINEL");
  const RecordText before = read;
  std::string problem;
  if (!parse_records(text, read, problem)) {
    if (problem.empty()) fault("a refusal without a reason");
    if (!same_table(read.table, before.table)) fault("a refused file changed the table");
    return;
  }
  const int16_t score = static_cast<int16_t>(text.size() % (INT16_MAX + 1));
  check_read_table(text, read, score);
}

}  // namespace
}  // namespace rebote

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rebote::run_case(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
