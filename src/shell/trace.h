// What a run can report as it goes: the screens entered and every game frame.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rebote {

// The state at the end of one game frame.
struct FrameRecord {
  uint64_t tick = 0;
  long frame = 0;  // counted from 1 since the program started
  int FASE = 0;
  int VIDAS = 0;
  int PUNTOS = 0;
  int BALL_X = 0;
  int BALL_Y = 0;
  int JUMP_COUNT = 0;
  int KNOCKOUT_COUNT = 0;
  int HOLE_COUNT = 0;
  int OBJECT_HIT = 0;
  std::vector<std::array<int, 3>> holes;   // row, column, step
  std::vector<std::array<int, 2>> objects; // row, column
};

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void screen(uint64_t tick, std::string_view name) = 0;
  virtual void frame(const FrameRecord& record) = 0;
};

}  // namespace rebote
