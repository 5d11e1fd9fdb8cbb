// Number forms of the platform: rounding to integers, the printed form of numbers and the reading of whole ones.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace rebote {

// A value with a fraction stored as an integer rounds to the nearest, halves to even.
inline double round_half_even(double value) { return std::nearbyint(value); }

// " 25", "-3": a blank or a minus sign, then the digits.
inline std::string NUMBER_TEXT(long value) {
  const std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
  return (value < 0 ? "-" : " ") + digits;
}

// A whole number in decimal from `low` to `high`, with nothing before or after it (a minus sign only where
// `Number` is signed); nullopt for anything else.
template <typename Number>
std::optional<Number> parse_whole_number(std::string_view text, Number low = std::numeric_limits<Number>::min(),
                                         Number high = std::numeric_limits<Number>::max()) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

}  // namespace rebote
