// The platform's pseudo-random numbers: one fixed sequence for every run.
#pragma once

#include <cstdint>

namespace rebote {

class Random {
 public:
  // 0 <= r < 1.
  double RANDOM() {
    state_ = MULTIPLIER * state_ + 1;
    return static_cast<double>(state_ >> 1) / TWO_TO_31;
  }
  // Where the sequence stands: the next number follows from it alone.
  uint32_t state() const { return state_; }
  void set_state(uint32_t state) { state_ = state; }

 private:
  static constexpr uint32_t MULTIPLIER = 134775813;
  static constexpr double TWO_TO_31 = 2147483648.0;
  uint32_t state_ = 0xFFFFFFFF;
};

}  // namespace rebote
