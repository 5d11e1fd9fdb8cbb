// Number forms of the platform: rounding to integers and the printed form of numbers.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace rebote {

// A value with a fraction stored as an integer rounds to the nearest, halves to even.
inline double round_half_even(double value) { return std::nearbyint(value); }

// " 25", "-3": a blank or a minus sign, then the digits.
inline std::string NUMBER_TEXT(long value) {
  const std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
  return (value < 0 ? "-" : " ") + digits;
}

}  // namespace rebote
