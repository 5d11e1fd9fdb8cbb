// Ctrl+C, termination, hang-up and broken-pipe signals: caught, then acted on at the next wait so a run ends cleanly.
#include "session/stop_signal.h"

#include <array>
#include <csignal>
#include <cstdlib>

#include "platform/runtime_error.h"

namespace rebote {

namespace {

constexpr std::array<int, 4> STOP_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A signal handler can only leave a note; the main flow reads it when it waits.
// The first signal is the one the run reports.
volatile std::sig_atomic_t caught_signal = 0;

extern "C" void note_signal(int signal_number) {
  if (caught_signal == 0) caught_signal = signal_number;
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = note_signal;
  // The other stop signals wait while the handler runs: one sent just after it then cannot note itself first.
  sigemptyset(&action.sa_mask);
  for (const int signal_number : STOP_SIGNALS) sigaddset(&action.sa_mask, signal_number);
  // No SA_RESTART: a blocking open or read returns EINTR, so its caller can see the stop.
  for (const int signal_number : STOP_SIGNALS) sigaction(signal_number, &action, nullptr);
}

int stop_signal() { return caught_signal; }

void end_run_if_stopped() {
  if (const int signal_number = stop_signal()) throw RunEnded(EXIT_SIGNAL_BASE + signal_number);
}

void die_of_stop_signal() {
  const int signal_number = stop_signal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  std::_Exit(EXIT_SIGNAL_BASE + signal_number);  // a signal whose default is not to end the process
}

}  // namespace rebote
