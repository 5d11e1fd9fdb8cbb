// The high-score table kept in the player's file: read, merged into under a lock, never clobbered.
#include "adapters/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "adapters/safe_save.h"
#include "media/safe_text.h"
#include "platform/number_format.h"

namespace rebote {

namespace fs = std::filesystem;

namespace {

// Turns a score table into text and back, and merges a run's new scores into the player's file.
// `load` reads the file and remembers its table in `known_`; `save` takes the entries that
// `known_` lacks and passes them to `merge`, which opens and locks the file, and on to
// `merge_locked`, which rereads it, inserts the entries and replaces it. `known_` moves forward
// only after a good merge, so entries that did not reach the file count as new again at the next
// try. Once `memory_only_` is set, later saves leave the file alone.
constexpr std::string_view HEADER = "rebote-records 1";
constexpr int MAX_SCORE = 32767;
constexpr size_t MAX_SCORE_DIGITS = 5;
constexpr size_t MAX_FILE_BYTES = 4096;
constexpr int REOPEN_TRIES = 100;
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask
constexpr std::string_view MEMORY_ONLY = "; this run's scores are kept in memory only";
// `merge` compares its problem with this very text to tell a busy lock, which is worth another
// try, from a real failure.
constexpr std::string_view LOCKED = "another run keeps it locked";

// ---- The text of a table ----

std::string_view line_end_text(LineEnd line_end) { return line_end == LineEnd::CrLf ? "\r\n" : "\n"; }

bool name_allowed(std::string_view name) {
  if (name.size() > MAX_RECORD_NAME) return false;
  // Printable ASCII only, so a stray '\r' or a byte above 126 makes the entry invalid.
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 32 && c <= 126; });
}

// A score as `format_records` writes it: 0..32767 in decimal, no sign, no leading zero.
bool parse_score(std::string_view digits, int16_t& score) {
  // Each score has one spelling: "0" passes, "007" does not.
  if (digits.empty() || digits.size() > MAX_SCORE_DIGITS || (digits.size() > 1 && digits[0] == '0')) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // Five digits still let 32768..99999 through; the range given here is what makes the cast to
  // int16_t fit.
  const std::optional<int> value = parse_whole_number(digits, 0, MAX_SCORE);
  if (!value) return false;
  score = static_cast<int16_t>(*value);
  return true;
}

// One entry line "SCORE NAME" (the name may be empty or hold blanks).
bool parse_entry(std::string_view line, int16_t& score, std::string& name) {
  // The first blank ends the score and later ones belong to the name: "500 " has an empty name,
  // "500  AB" the name " AB", and "500" alone is refused.
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos || !parse_score(line.substr(0, blank), score)) return false;
  const std::string_view rest = line.substr(blank + 1);
  if (!name_allowed(rest)) return false;
  name = std::string(rest);
  return true;
}

// Splits the text into lines that all end alike; false when they do not, or the last has no end.
bool split_lines(std::string_view text, std::vector<std::string_view>& lines, LineEnd& line_end, std::string& problem) {
  if (text.empty() || text.back() != '\n') {
    problem = "its last line has no line end";
    return false;
  }
  const size_t first_end = text.find('\n');
  // The first line decides the form for the whole text.
  line_end = first_end > 0 && text[first_end - 1] == '\r' ? LineEnd::CrLf : LineEnd::Lf;
  const size_t end_size = line_end_text(line_end).size();
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const size_t content_end = end + 1 - end_size;
    // In a CRLF text a bare "\n" puts `content_end` one before `start`, hence the first test. In
    // an LF text a later "\r\n" passes here with the '\r' left in the line, and the name check
    // then refuses it.
    if (content_end < start || text.compare(content_end, end_size, line_end_text(line_end)) != 0) {
      problem = "its lines do not all end the same way";
      return false;
    }
    lines.push_back(text.substr(start, content_end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace

// The records file opened and locked for a save; `created` when this save made it.
struct LockedRecordFile {
  Descriptor fd;
  // Filled from the locked descriptor by `still_current`; the refusal check and the replacement
  // both work from it.
  struct stat facts {};
  bool created = false;
};

namespace {

// ---- File facts ----

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What reading the file gave: a table, nothing yet (missing or empty), or a problem.
enum class ReadOutcome { Table, Empty, NotATable, Unreadable };

ReadOutcome read_table(int fd, RecordText& read, std::string& problem) {
  std::string text;
  if (!read_from_start(fd, MAX_FILE_BYTES, text, problem)) return ReadOutcome::Unreadable;
  // Tested before parsing, because `parse_records` would call an empty text a problem, while a
  // save may fill an empty file.
  if (text.empty()) return ReadOutcome::Empty;
  if (text.size() > MAX_FILE_BYTES) {
    problem = "it is larger than " + std::to_string(MAX_FILE_BYTES) + " bytes";
    return ReadOutcome::NotATable;
  }
  return parse_records(text, read, problem) ? ReadOutcome::Table : ReadOutcome::NotATable;
}

int open_existing(const fs::path& target) {
  // Links are already resolved by the caller, so O_NOFOLLOW fails on one put there since.
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. Reading is enough, as saves
  // replace the file rather than write through this descriptor.
  return ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Whether the locked descriptor is still the file the path names (a save by
// another run replaces the file, and a lock on the old one guards nothing).
bool still_current(int fd, const fs::path& target, struct stat& facts) {
  struct stat now {};
  return ::fstat(fd, &facts) == 0 && ::stat(target.c_str(), &now) == 0 && same_file(facts, now);
}

bool open_for_save(const fs::path& target, LockedRecordFile& file, const LockPatience& patience, std::string& problem) {
  for (int tries = 0; tries < REOPEN_TRIES; ++tries) {
    // O_EXCL makes success mean that this call created the file, which lets `merge` remove it
    // again if the save fails.
    file.fd.reset(::open(target.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE));
    file.created = file.fd.valid();
    if (!file.created && errno == EEXIST) file.fd.reset(open_existing(target));
    if (!file.fd.valid()) {
      if (errno == ENOENT) continue;  // removed between the two opens
      problem = system_reason(errno);
      return false;
    }
    if (!lock_exclusive(file.fd.get(), patience)) {
      problem = errno == EWOULDBLOCK ? std::string(LOCKED) : system_reason(errno);
      return false;
    }
    // If another run replaced the file while this one waited, the lock is on the old inode. The
    // loop then opens the path afresh.
    if (still_current(file.fd.get(), target, file.facts)) return true;
    file.created = false;
  }
  problem = "it keeps being replaced";
  return false;
}

bool same_table(const RecordTable& a, const RecordTable& b) {
  // Names are compared as stored, so an empty name and the default one differ here, unlike in
  // `added_entries`.
  return a.RECORD_SCORE == b.RECORD_SCORE && a.RECORD_NAME == b.RECORD_NAME;
}

std::string shown_name(const std::string& name) { return name.empty() ? std::string(DEFAULT_RECORD_NAME) : name; }

}  // namespace

std::string format_records(const RecordTable& table, LineEnd line_end) {
  const std::string_view end = line_end_text(line_end);
  std::string text = std::string(HEADER) + std::string(end);
  for (int i = 1; i <= RECORD_ENTRIES; ++i) {
    const auto slot = static_cast<size_t>(i);
    text += std::to_string(table.RECORD_SCORE[slot]) + " " + table.RECORD_NAME[slot] + std::string(end);
  }
  return text;
}

bool parse_records(std::string_view text, RecordText& read, std::string& problem) {
  std::vector<std::string_view> lines;
  RecordText parsed;
  if (!split_lines(text, lines, parsed.line_end, problem)) return false;
  // `split_lines` refuses an empty text, so there is a first line to look at.
  if (lines.front() != HEADER) {
    problem = "it does not start with \"" + std::string(HEADER) + "\"";
    return false;
  }
  for (int i = 1; i <= RECORD_ENTRIES; ++i) {
    const auto slot = static_cast<size_t>(i);
    if (slot >= lines.size() ||
        !parse_entry(lines[slot], parsed.table.RECORD_SCORE[slot], parsed.table.RECORD_NAME[slot])) {
      problem = "entry " + std::to_string(i) + " is not a score of 0..32767 and a name of up to 8 characters";
      return false;
    }
    // Equal neighbours are fine; only a score above the one before it is refused.
    if (i > 1 && parsed.table.RECORD_SCORE[slot] > parsed.table.RECORD_SCORE[slot - 1]) {
      problem = "the scores are not in order";
      return false;
    }
  }
  if (lines.size() > RECORD_ENTRIES + 1) {
    problem = "it has more than " + std::to_string(RECORD_ENTRIES) + " entries";
    return false;
  }
  // Assigned only when everything has passed, so a failure leaves the caller's `read` untouched.
  read = parsed;
  return true;
}

std::vector<RecordEntry> added_entries(const RecordTable& now, const RecordTable& before) {
  std::vector<std::string> known;
  for (int i = 1; i <= RECORD_ENTRIES; ++i) {
    const auto slot = static_cast<size_t>(i);
    known.push_back(std::to_string(before.RECORD_SCORE[slot]) + " " + shown_name(before.RECORD_NAME[slot]));
  }
  std::vector<RecordEntry> added;
  for (int i = 1; i <= RECORD_ENTRIES; ++i) {
    const auto slot = static_cast<size_t>(i);
    const auto match = std::find(known.begin(), known.end(),
                                 std::to_string(now.RECORD_SCORE[slot]) + " " + shown_name(now.RECORD_NAME[slot]));
    if (match != known.end()) {
      // Each match is used up, so repeated entries are counted: with one "500 ANA" before and two
      // now, the second is added.
      known.erase(match);
    } else {
      added.push_back({now.RECORD_SCORE[slot], now.RECORD_NAME[slot]});
    }
  }
  return added;
}

std::optional<std::string> merged_records(const std::optional<std::string>& held, std::string_view now,
                                          std::string_view before, std::string& problem) {
  RecordText kept;
  RecordText mine;
  RecordText known;
  // With nothing held, `kept` stays a default-built table. Likewise, an empty `before` leaves
  // `known` at the defaults, so default entries in `now` do not count as new.
  if (held && !held->empty() && !parse_records(*held, kept, problem)) return std::nullopt;
  if (!parse_records(now, mine, problem) || (!before.empty() && !parse_records(before, known, problem))) {
    return std::nullopt;
  }
  for (const RecordEntry& entry : added_entries(mine.table, known.table)) kept.table.insert(entry.score, entry.name);
  return format_records(kept.table, held && !held->empty() ? kept.line_end : mine.line_end);
}

void RecordFile::keep_in_memory(const std::string& why) {
  // The flag is not cleared again, so the first reason is the one reported.
  if (memory_only_) return;
  memory_only_ = true;
  reports_ << "rebote: " << why << MEMORY_ONLY << "\n";
}

bool RecordFile::load(RecordTable& table) {
  const std::string name = safe_name(path_.string());
  fs::path target;
  std::string problem;
  if (!follow_links(path_, target, problem)) {
    keep_in_memory("cannot read " + name + " (" + problem + ")");
    return false;
  }
  struct stat facts {};
  if (::lstat(target.c_str(), &facts) != 0) {
    // A missing file is the normal first run: nothing is reported and saving stays possible.
    if (errno != ENOENT) keep_in_memory("cannot read " + name + " (" + system_reason(errno) + ")");
    return false;
  }
  // Checked before opening, so that a device or FIFO is not opened at all.
  if (!S_ISREG(facts.st_mode)) {
    keep_in_memory(name + " is not a regular file");
    return false;
  }
  const Descriptor fd(open_existing(target));
  if (!fd.valid() || ::fstat(fd.get(), &facts) != 0) {
    keep_in_memory("cannot read " + name + " (" + system_reason(errno) + ")");
    return false;
  }
  RecordText read;
  const ReadOutcome outcome = read_table(fd.get(), read, problem);
  if (outcome == ReadOutcome::Unreadable) keep_in_memory("cannot read " + name + " (" + problem + ")");
  if (outcome == ReadOutcome::NotATable) keep_in_memory(name + " is not a high-score file (" + problem + ")");
  if (outcome != ReadOutcome::Table && outcome != ReadOutcome::Empty) return false;
  // `known_` must match what the caller now holds, or the next save would take the file's own
  // entries for new ones.
  if (outcome == ReadOutcome::Table) table = known_ = read.table;
  // Asked already at load, so the player hears early that scores will not be kept; the table just
  // read is still used.
  const std::string refusal = replace_refusal(target, facts);
  if (!refusal.empty()) {
    keep_in_memory(name + " " + refusal);
  } else if (lock_exclusive(fd.get(), LockPatience{}) && still_current(fd.get(), target, facts)) {
    // Done only with the lock on the current file, since a temporary beside it could otherwise
    // belong to a save another run is making. If the lock is busy, the clean-up is skipped.
    remove_stale_temporary(target);
  }
  return outcome == ReadOutcome::Table;
}

bool RecordFile::save(const RecordTable& table) {
  if (memory_only_) return false;
  // Stored before merging, so that `finish_saves` can work out the waiting entries again.
  latest_ = table;
  const std::vector<RecordEntry> added = added_entries(table, known_);
  return added.empty() || merge(added, patience_);
}

void RecordFile::finish_saves(const LockPatience& patience) {
  if (!pending_ || memory_only_) return;
  // If `merge` fails with `pending_` cleared, the cause was not the lock and has been dealt with
  // there; only a lock still held goes on to the report below.
  if (merge(added_entries(latest_, known_), patience) || !pending_) return;
  pending_ = false;
  save_failed_ = true;
  reports_ << "rebote: cannot save the high scores in " << safe_name(path_.string()) << ": " << LOCKED
           << "; this run's new scores are lost\n";
}

bool RecordFile::merge(const std::vector<RecordEntry>& entries, const LockPatience& patience) {
  if (memory_only_) return false;
  const std::string name = safe_name(path_.string());
  fs::path target;
  std::string problem;
  struct stat facts {};
  if (follow_links(path_, target, problem) && ::lstat(target.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode)) {
    keep_in_memory(name + " is not a regular file");
    return false;
  }
  LockedRecordFile file;
  // A problem left by `follow_links` skips the whole chain and is reported at the end.
  if (problem.empty() && make_folders(folder_of(target), problem) && open_for_save(target, file, patience, problem)) {
    const bool saved = merge_locked(target, file, entries, problem);
    // The lock was obtained, so nothing waits for it any more, whether or not the merge worked.
    pending_ = false;
    if (saved) return true;
    // Takes away the empty file this save made.
    if (file.created) ::unlink(target.c_str());
  }
  if (problem == LOCKED) {  // kept for the next save, or finish_saves()
    pending_ = true;
    return false;
  }
  // An empty problem means `keep_in_memory` has already spoken, and such a refusal does not count
  // as a failed save.
  if (!problem.empty()) {
    save_failed_ = true;
    reports_ << "rebote: cannot save the high scores in " << name << ": " << problem << "\n";
  }
  return false;
}

// With the file locked: reads what it holds now, adds the entries and writes it back if that changed it.
bool RecordFile::merge_locked(const fs::path& target, const LockedRecordFile& file,
                              const std::vector<RecordEntry>& entries, std::string& problem) {
  const std::string name = safe_name(path_.string());
  RecordText held;
  const ReadOutcome outcome = read_table(file.fd.get(), held, problem);
  if (outcome == ReadOutcome::NotATable || outcome == ReadOutcome::Unreadable) {
    keep_in_memory(name + " is no longer a high-score file (" + problem + ")");
    // Cleared so that `merge` does not report the same trouble twice.
    problem.clear();
    return false;
  }
  const std::string refusal = replace_refusal(target, file.facts);
  if (!refusal.empty()) {
    keep_in_memory(name + " " + refusal);
    return false;
  }
  // Starting from the file's present table keeps what other runs saved: if it holds 900 and 700
  // and this run adds 800, all three compete for places.
  RecordTable table = held.table;
  for (const RecordEntry& entry : entries) table.insert(entry.score, entry.name);
  // An empty file is written even when the table equals the default one, so that it gets its
  // header and entries.
  const bool unchanged = outcome == ReadOutcome::Table && same_table(table, held.table);
  const std::string text = format_records(table, held.line_end);
  if (!unchanged && !replace_contents(target, keeping_of(file.facts), text, problem)) return false;
  // Includes other runs' entries; on a failed write this is not reached, and the entries remain
  // new.
  known_ = table;
  return true;
}

}  // namespace rebote
