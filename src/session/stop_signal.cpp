// Ctrl+C and termination requests: caught, then acted on at the next wait so a run ends cleanly.
#include "session/stop_signal.h"

#include <csignal>

#include "platform/runtime_error.h"

namespace rebote {

namespace {

// A signal handler can only leave a note; the main flow reads it when it waits.
volatile std::sig_atomic_t caught_signal = 0;

extern "C" void note_signal(int signal_number) { caught_signal = signal_number; }

}  // namespace

void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stop_signal() { return caught_signal; }

void end_run_if_stopped() {
  if (const int signal_number = stop_signal()) throw RunEnded(EXIT_SIGNAL_BASE + signal_number);
}

}  // namespace rebote
