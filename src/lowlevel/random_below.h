// Whole random numbers below a bound, drawn from the machine's one sequence.
#pragma once

#include <cmath>

#include "platform/machine.h"

namespace rebote {

// The integer part of k times the next random number: 0..k-1.
inline int random_below(Machine& machine, int k) { return static_cast<int>(std::floor(k * machine.RANDOM())); }

}  // namespace rebote
