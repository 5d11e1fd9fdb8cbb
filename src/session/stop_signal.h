// Ctrl+C, termination, hang-up and broken-pipe signals: caught, then acted on at the next wait so a run ends cleanly.
#pragma once

namespace rebote {

inline constexpr int EXIT_SIGNAL_BASE = 128;  // the shell's status for a run ended by a signal

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE from now on. A write to a pipe
// whose reader has gone then fails with EPIPE instead of killing the process,
// so that every other output can still be finished.
void catch_stop_signals();
// The signal that asked the run to stop, 0 while none has.
int stop_signal();
// Ends the run (throws RunEnded with status 128 plus the signal's number) once
// a stop signal has come; returns at once while none has.
void end_run_if_stopped();
// Where a run has written nothing yet and cannot go on (a blocking open was
// cut short by the stop signal): ends the process by that signal, as if it had
// not been caught.
[[noreturn]] void die_of_stop_signal();

}  // namespace rebote
