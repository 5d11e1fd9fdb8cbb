// The high-score table of the run: where a new entry goes.
#include "shell/records.h"

#include <string>
#include <utility>

namespace rebote {

void RecordTable::insert(int16_t score, std::string name) {
  // The new entry takes the first place whose score is strictly lower; the
  // entries from there down move one place lower, keeping their order, so
  // among equal scores the earlier entry stays higher. The last one drops out.
  int place = 1;
  while (place <= RECORD_ENTRIES && RECORD_SCORE[static_cast<size_t>(place)] >= score) ++place;
  if (place > RECORD_ENTRIES) return;
  for (int i = RECORD_ENTRIES; i > place; --i) {
    RECORD_SCORE[static_cast<size_t>(i)] = RECORD_SCORE[static_cast<size_t>(i - 1)];
    RECORD_NAME[static_cast<size_t>(i)] = std::move(RECORD_NAME[static_cast<size_t>(i - 1)]);
  }
  RECORD_SCORE[static_cast<size_t>(place)] = score;
  RECORD_NAME[static_cast<size_t>(place)] = std::move(name);
}

}  // namespace rebote
