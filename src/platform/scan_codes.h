// The scan codes (PC code set 1): how many there are and the keys the machine and the program read by name.
#pragma once

#include <cstdint>

namespace rebote {

// Scan codes run from 1 to SCAN_CODES - 1; 0 names no key.
inline constexpr int SCAN_CODES = 128;
inline constexpr int LAST_SCAN_CODE = SCAN_CODES - 1;

inline constexpr uint8_t SCAN_ESC = 0x01;
inline constexpr uint8_t SCAN_KEY_1 = 0x02;  // the digit keys of the main row, 1..5
inline constexpr uint8_t SCAN_KEY_2 = 0x03;
inline constexpr uint8_t SCAN_KEY_3 = 0x04;
inline constexpr uint8_t SCAN_KEY_4 = 0x05;
inline constexpr uint8_t SCAN_KEY_5 = 0x06;
inline constexpr uint8_t SCAN_CTRL = 0x1D;
inline constexpr uint8_t SCAN_LEFT_SHIFT = 0x2A;
inline constexpr uint8_t SCAN_RIGHT_SHIFT = 0x36;
inline constexpr uint8_t SCAN_ALT = 0x38;
inline constexpr uint8_t SCAN_CAPS_LOCK = 0x3A;
inline constexpr uint8_t SCAN_NUM_LOCK = 0x45;
inline constexpr uint8_t SCAN_SCROLL_LOCK = 0x46;
inline constexpr uint8_t SCAN_KEYPAD_MINUS = 0x4A;
inline constexpr uint8_t SCAN_CURSOR_LEFT = 0x4B;
inline constexpr uint8_t SCAN_KEYPAD_PLUS = 0x4E;

}  // namespace rebote
