// The control keys as kept between visits: a header line and one "SCAN NAME" line per key, as the records are.
#include "host/web/saved_keys.h"

#include <charconv>
#include <sstream>
#include <string_view>

namespace rebote {

namespace {

// parse_keys compares the whole first line with this, number included, so text under any other
// header is refused.
constexpr std::string_view HEADER = "rebote-keys 1";
// Listed in slot order: a name is tied to its position in both writing and reading, so reordering
// makes texts already kept unreadable.
constexpr std::array<std::string_view, SAVED_CONTROL_KEYS> KEY_NAMES = {"IZQUIERDA", "DERECHA", "SALTO", "PAUSA"};
constexpr int HIGHEST_SCAN = 127;

// One line "SCAN NAME" for the key at `slot`; 0 when it is not that.
uint8_t parse_line(std::string_view line, size_t slot) {
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos || line.substr(blank + 1) != KEY_NAMES[slot]) return 0;
  int scan = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + blank, scan);
  // Parsing stops at the first non-digit, so the end check refuses "75x"; 0 stays out of range
  // because it is the failure result.
  if (ec != std::errc() || end != line.data() + blank || scan < 1 || scan > HIGHEST_SCAN) return 0;
  return static_cast<uint8_t>(scan);
}

}  // namespace

// Writes the scans as given; range and duplicates are checked only when parse_keys reads them
// back.
std::string format_keys(const ControlKeyScans& scans) {
  std::string text = std::string(HEADER) + "\n";
  for (size_t slot = 0; slot < scans.size(); ++slot) {
    text += std::to_string(scans[slot]) + " " + std::string(KEY_NAMES[slot]) + "\n";
  }
  return text;
}

bool parse_keys(const std::string& text, ControlKeyScans& scans, std::string& problem) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != HEADER) {
    problem = "it does not start with \"" + std::string(HEADER) + "\"";
    return false;
  }
  // Filled apart from `scans`, so a failure on a later line leaves the caller's keys untouched.
  ControlKeyScans read{};
  for (size_t slot = 0; slot < read.size(); ++slot) {
    if (!std::getline(lines, line) || (read[slot] = parse_line(line, slot)) == 0) {
      problem =
          "line " + std::to_string(slot + 2) + " is not a scan code of 1..127 and " + std::string(KEY_NAMES[slot]);
      return false;
    }
    for (size_t before = 0; before < slot; ++before) {
      if (read[before] == read[slot]) {
        problem = "two keys have scan code " + std::to_string(read[slot]);
        return false;
      }
    }
  }
  // The newline ending the last key yields no further line here, but an extra blank line does and
  // is refused.
  if (std::getline(lines, line)) {
    problem = "it has more than " + std::to_string(SAVED_CONTROL_KEYS) + " keys";
    return false;
  }
  scans = read;
  return true;
}

}  // namespace rebote
