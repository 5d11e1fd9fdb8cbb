// What the game reports of every frame it plays, for whoever keeps a trace.
#pragma once

#include <array>
#include <cstdint>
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
  std::vector<std::array<int, 3>> holes;    // row, column, step
  std::vector<std::array<int, 2>> objects;  // row, column
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void frame(const FrameRecord& record) = 0;
};

}  // namespace rebote
