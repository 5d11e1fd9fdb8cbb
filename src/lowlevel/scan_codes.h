// The scan codes (PC code set 1) of the keys the program reads by name.
#pragma once

#include <cstdint>

namespace rebote {

inline constexpr uint8_t SCAN_ESC = 0x01;
inline constexpr uint8_t SCAN_KEY_1 = 0x02;  // the digit keys of the main row, 1..5
inline constexpr uint8_t SCAN_KEY_2 = 0x03;
inline constexpr uint8_t SCAN_KEY_3 = 0x04;
inline constexpr uint8_t SCAN_KEY_4 = 0x05;
inline constexpr uint8_t SCAN_KEY_5 = 0x06;
inline constexpr uint8_t SCAN_CTRL = 0x1D;
inline constexpr uint8_t SCAN_KEYPAD_MINUS = 0x4A;
inline constexpr uint8_t SCAN_KEYPAD_PLUS = 0x4E;

}  // namespace rebote
