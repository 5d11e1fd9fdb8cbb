// Keeping the high-score table in a file between runs, for players who ask for it.
#include "io/record_file.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rebote {

namespace {

// Turns the score table into short text and back, and keeps that text on disk. parse_records fills
// a table of its own and hands it over only when every line has passed, so a failed load leaves
// the caller's table untouched. save goes through a temporary file and a rename, so a reader finds
// either the old table or the new one. Entries sit in slots 1 to RECORD_ENTRIES.
constexpr std::string_view HEADER = "rebote-records 1";
constexpr int MAX_SCORE = 32767;
constexpr size_t MAX_FILE_BYTES = 4096;

bool name_allowed(std::string_view name) {
  if (name.size() > MAX_RECORD_NAME) return false;
  for (const char c : name) {
    // Bytes above 127 fail whether char is signed (negative, so below 32) or not (above 126).
    if (c < 32 || c > 126) return false;
  }
  return true;
}

// One entry line "SCORE NAME" (the name may be empty or hold blanks).
bool parse_entry(std::string_view line, int16_t& score, std::string& name) {
  const size_t blank = line.find(' ');
  // Without a blank the whole line is the score, so "500" and "500 " both give 500 with an empty
  // name.
  const std::string_view digits = line.substr(0, blank);
  int value = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Testing `end` refuses trailing characters as in "12x"; from_chars accepts a minus sign, so the
  // range test has to refuse "-5".
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 0 || value > MAX_SCORE) return false;
  const std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  if (!name_allowed(rest)) return false;
  score = static_cast<int16_t>(value);
  name = std::string(rest);
  return true;
}

}  // namespace

std::string format_records(const RecordTable& table) {
  std::string text = std::string(HEADER) + "\n";
  for (int i = 1; i <= RECORD_ENTRIES; ++i) {
    const auto slot = static_cast<size_t>(i);
    text += std::to_string(table.RECORD_SCORE[slot]) + " " + table.RECORD_NAME[slot] + "\n";
  }
  return text;
}

bool parse_records(const std::string& text, RecordTable& table, std::string& problem) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != HEADER) {
    problem = "it does not start with \"" + std::string(HEADER) + "\"";
    return false;
  }
  RecordTable read;
  for (int i = 1; i <= RECORD_ENTRIES; ++i) {
    const auto slot = static_cast<size_t>(i);
    if (!std::getline(lines, line) || !parse_entry(line, read.RECORD_SCORE[slot], read.RECORD_NAME[slot])) {
      problem = "entry " + std::to_string(i) + " is not a score of 0..32767 and a name of up to 8 characters";
      return false;
    }
    // Equal neighbours pass; only a score above the one before it is refused.
    if (i > 1 && read.RECORD_SCORE[slot] > read.RECORD_SCORE[slot - 1]) {
      problem = "the scores are not in order";
      return false;
    }
  }
  // The newline after the last entry does not count as another line, but an extra blank line does.
  if (std::getline(lines, line)) {
    problem = "it has more than " + std::to_string(RECORD_ENTRIES) + " entries";
    return false;
  }
  table = read;
  return true;
}

bool RecordFile::load(RecordTable& table) const {
  std::ifstream file(path_, std::ios::binary);
  if (!file) {
    if (errno != ENOENT) reports_ << "rebote: cannot read " << path_.string() << ": " << std::strerror(errno) << "\n";
    return false;
  }
  // Asks for one byte over the limit: getting 4097 bytes proves the file too large without reading
  // the rest.
  std::string text(MAX_FILE_BYTES + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  std::string problem = "it is too large";
  if (text.size() > MAX_FILE_BYTES || !parse_records(text, table, problem)) {
    reports_ << "rebote: " << path_.string() << " is damaged (" << problem << "); ignoring it\n";
    return false;
  }
  return true;
}

bool RecordFile::save(const RecordTable& table) const {
  // The process id keeps two running games from writing the same temporary file.
  const std::filesystem::path temporary = path_.string() + ".tmp" + std::to_string(::getpid());
  const std::string text = format_records(table);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  bool ok = file != nullptr;
  if (ok) {
    ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The call stands before `&& ok` here and below, so the file is closed even after a failed
    // write.
    ok = std::fflush(file) == 0 && ok;
    // The data must be on disk before the rename puts it in the old file's place.
    ok = ::fsync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
  }
  if (ok && std::rename(temporary.c_str(), path_.c_str()) == 0) return true;
  reports_ << "rebote: cannot save the high scores in " << path_.string() << ": " << std::strerror(errno) << "\n";
  std::remove(temporary.c_str());
  return false;
}

}  // namespace rebote
