// The control keys as kept between visits: a header line and one "SCAN NAME" line per key, as the records are.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rebote {

inline constexpr int SAVED_CONTROL_KEYS = 4;  // left, right, jump, pause
using ControlKeyScans = std::array<uint8_t, SAVED_CONTROL_KEYS>;

std::string format_keys(const ControlKeyScans& scans);
// False, with `problem` saying what is wrong, unless `text` holds four different scan codes 1..127 in order.
bool parse_keys(const std::string& text, ControlKeyScans& scans, std::string& problem);

}  // namespace rebote
