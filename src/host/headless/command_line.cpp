// The headless run: its outputs checked, then the start-up sequence with the headless host.
#include <cstdio>
#include <iostream>
#include <optional>

#include "host/headless/headless_host.h"
#include "media/write_check.h"
#include "session/session.h"
#include "session/start_command.h"
#include "session/stop_signal.h"

namespace rebote {

namespace {

// The headless host as the start-up sequence sees it; the screen text goes to standard output.
class HeadlessSession : public SessionHost {
 public:
  explicit HeadlessSession(const SessionOptions& options) : options_(options) {}

  bool open(std::vector<ScriptEvent> script, std::string& error) override {
    host_.emplace(options_, std::move(script), std::cout, error);
    return host_->ok();
  }
  Host& host() override { return *host_; }
  TraceSink* trace() override { return host_->trace(); }

  bool finish(const Machine& machine, std::string& error) override {
    bool ok = host_->finish(machine, error);
    std::cout.flush();
    if ((std::fflush(stdout) != 0 || !std::cout) && ok) {
      error = write_error("standard output", errno);
      ok = false;
    }
    return ok;
  }

 private:
  const SessionOptions& options_;
  std::optional<HeadlessHost> host_;
};

}  // namespace

int run_headless(const SessionOptions& options, const std::filesystem::path& executable) {
  const RunPlan plan = headless_plan(options, executable);
  if (const std::string problem = check_run_files(options, plan); !problem.empty()) {
    return usage_error(problem, std::cerr);
  }
  catch_stop_signals();
  HeadlessSession session(options);
  return run_session(plan, session, std::cerr);
}

}  // namespace rebote
