// Ctrl+C and termination requests: caught, then acted on at the next wait so a run ends cleanly.
#pragma once

namespace rebote {

// Catches SIGINT and SIGTERM from now on.
void catch_stop_signals();
// The signal that asked the run to stop, 0 while none has.
int stop_signal();

}  // namespace rebote
