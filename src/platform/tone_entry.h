// One entry of the tone queue: a note, a rest, a tone or a beep.
#pragma once

#include <cstdint>

namespace rebote {

inline constexpr uint32_t TIMER_INPUT_HZ = 1193182;      // the timer's input clock
inline constexpr uint32_t CLOCK_TICK_CLOCKS = 65536;     // timer clocks per system clock tick
// The system clock's rate, about 18.2 ticks a second.
inline constexpr double CLOCK_TICKS_PER_SECOND = static_cast<double>(TIMER_INPUT_HZ) / CLOCK_TICK_CLOCKS;
inline constexpr uint32_t MUSIC_TICK_CLOCKS = 2048;      // timer clocks per music tick
inline constexpr uint32_t MUSIC_TICKS_PER_CLOCK_TICK = 32;
inline constexpr uint16_t SILENT_DIVISOR = 36;           // about 33 kHz: inaudible, serves as silence

struct ToneEntry {
  uint16_t divisor = SILENT_DIVISOR;
  uint32_t sounding_ticks = 0;  // music ticks
  uint16_t silent_ticks = 0;    // music ticks of silence that follow
};

}  // namespace rebote
