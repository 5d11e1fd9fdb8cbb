// Ctrl+C and termination requests: caught, then acted on at the next wait so a run ends cleanly.
#pragma once

namespace rebote {

inline constexpr int EXIT_SIGNAL_BASE = 128;  // the shell's status for a run ended by a signal

// Catches SIGINT and SIGTERM from now on.
void catch_stop_signals();
// The signal that asked the run to stop, 0 while none has.
int stop_signal();
// Ends the run (RunEnded with status 128 + the signal) once a stop signal has come.
void end_run_if_stopped();

}  // namespace rebote
