// Running the main flow to its end, and reporting a run-time error the way the platform does.
#include "shell/run.h"

#include "platform/number_format.h"
#include "platform/runtime_error.h"

namespace rebote {

int run_main_flow(Machine& machine, Program& program, std::ostream& errors) {
  try {
    machine.start();
    program.run();
    return 0;
  } catch (const RunEnded& ended) {
    return ended.exit_status();
  } catch (const RuntimeError& error) {
    errors << "\nError" << NUMBER_TEXT(static_cast<int>(error.number()))
           << "  at pgm-ctr:" << static_cast<int>(error.place()) << "\n";
    if (*error.what() != '\0') errors << "rebote: " << error.what() << "\n";
    errors.flush();
    try {
      machine.play_out_sound();  // the queued sound is played out before the end
    } catch (const RunEnded&) {
    }
    return 1;
  }
}

}  // namespace rebote
