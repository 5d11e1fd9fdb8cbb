// Running the main flow to its end, and reporting a run-time error the way the platform does.
#pragma once

#include <ostream>

#include "platform/machine.h"
#include "shell/program.h"

namespace rebote {

// Runs the program from start-up to its end. Returns the exit status: 0 for
// a normal end, 1 after a run-time error (reported on `errors`).
int run_main_flow(Machine& machine, Program& program, std::ostream& errors);

}  // namespace rebote
