// The game in a browser tab: the page's arguments, the run from start to end, and the calls the page makes.
#include <emscripten.h>

#include <charconv>
#include <iostream>
#include <string>

#include "host/web/page.h"
#include "host/web/web_host.h"
#include "host/window/window_layout.h"
#include "platform/machine.h"
#include "session/common_options.h"
#include "shell/data_list.h"
#include "shell/program.h"
#include "shell/run.h"

namespace rebote {

namespace {

// Where the page's files are: the data files embedded in the program, and the trace kept in memory.
constexpr const char* WEB_DATA_FOLDER = "/data";
constexpr const char* WEB_TRACE_PATH = "/rebote-trace.jsonl";
constexpr int LOWEST_SAMPLE_RATE_HZ = 8000;
constexpr int HIGHEST_SAMPLE_RATE_HZ = 192000;

// The session the page's calls go to while the program runs.
WebHost* running_host = nullptr;

// What the page can still ask for once the run has ended.
struct LastState {
  std::string replay;
  std::string records;
  std::vector<uint8_t> screen;
  int width = 0;
  int height = 0;
  uint64_t tick = 0;
};
LastState last_state;

// The options only the browser host has: when to stop, the fast mode, the page's sample rate.
class WebOwnOptions : public HostOptions {
 public:
  explicit WebOwnOptions(WebOptions& options) : options_(options) {}

  bool take_switch(std::string_view arg) override {
    if (arg != "--fast") return false;
    options_.fast = true;
    return true;
  }

  bool takes_value(std::string_view arg) const override { return arg == "--ticks" || arg == "--sample-rate"; }

  std::string take_value(std::string_view arg, std::string_view value) override {
    if (arg == "--ticks") {
      uint64_t tick = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), tick);
      if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
        return "--ticks takes a tick number, not '" + std::string(value) + "'";
      }
      options_.stop_tick = tick;
    } else if (!parse_int(value, LOWEST_SAMPLE_RATE_HZ, HIGHEST_SAMPLE_RATE_HZ, options_.sample_rate_hz)) {
      return "--sample-rate takes 8000..192000, not '" + std::string(value) + "'";
    }
    return {};
  }

 private:
  WebOptions& options_;
};

// Said on stderr, which the page shows.
int page_error(const std::string& message) {
  std::cerr << "rebote: " << message << "\n";
  return EXIT_BAD_USAGE;
}

// The whole run; returns the exit status.
int run_web(int argc, char** argv) {
  WebOptions options;
  options.common.trace_path = WEB_TRACE_PATH;
  WebOwnOptions own(options);
  if (const std::string problem = parse_host_options(argc, argv, 1, options.common, own); !problem.empty()) {
    return page_error(problem);
  }
  std::vector<ScriptEvent> script;
  std::string error;
  if (!options.common.script_path.empty() &&
      read_script_file(options.common.script_path, script, error) != ScriptRead::Ok) {
    return page_error(error);
  }
  WebHost host(options, std::move(script), error);
  if (!host.ok()) return page_error(error);
  Machine machine(host, DATA_LIST(), Files({WEB_DATA_FOLDER}));
  Program program(machine, host.trace());
  host.attach(program);
  running_host = &host;
  int status = run_main_flow(machine, program, std::cerr);
  if (!host.finish(machine, error)) {
    std::cerr << "rebote: " << error << "\n";
    if (status == 0) status = 1;
  }
  last_state.replay = host.replay();
  last_state.records = host.records_text();
  last_state.screen = host.screen_now(last_state.width, last_state.height);
  last_state.tick = machine.tick();
  running_host = nullptr;
  return status;
}

// Texts handed to the page stay here until the next one.
std::string handed_text;

}  // namespace

}  // namespace rebote

int main(int argc, char** argv) {
  const int status = rebote::run_web(argc, argv);
  rebote::page::ended(status);
  return status;
}

// The calls the page makes, at any time; those about the running program do nothing before it starts.
extern "C" {

EMSCRIPTEN_KEEPALIVE void web_key(int usage, int down) {
  if (rebote::running_host != nullptr && usage > 0 && usage < rebote::KEY_POSITIONS) {
    rebote::running_host->key(static_cast<uint8_t>(usage), down != 0);
  }
}

EMSCRIPTEN_KEEPALIVE void web_key_kept(int usage) {
  if (rebote::running_host != nullptr && usage > 0 && usage < rebote::KEY_POSITIONS) {
    rebote::running_host->keep_from_machine(static_cast<uint8_t>(usage));
  }
}

EMSCRIPTEN_KEEPALIVE void web_text(const char* utf8) {
  if (rebote::running_host != nullptr) rebote::running_host->text(utf8);
}

EMSCRIPTEN_KEEPALIVE void web_focus_lost() {
  if (rebote::running_host != nullptr) rebote::running_host->focus_lost();
}

// `button`: 0 d-pad left, 1 d-pad right, 2 south, 3 Start, 4 Back.
EMSCRIPTEN_KEEPALIVE void web_pad_button(int pad, int button, int down) {
  if (rebote::running_host != nullptr && button >= 0 && button <= static_cast<int>(rebote::PadButton::Back)) {
    rebote::running_host->pad_button(pad, static_cast<rebote::PadButton>(button), down != 0);
  }
}

// `x`: the left stick across, -32768 (left) .. 32767 (right).
EMSCRIPTEN_KEEPALIVE void web_pad_stick(int pad, int x) {
  if (rebote::running_host != nullptr) rebote::running_host->pad_stick(pad, x);
}

EMSCRIPTEN_KEEPALIVE void web_pad_gone(int pad) {
  if (rebote::running_host != nullptr) rebote::running_host->pad_gone(pad);
}

EMSCRIPTEN_KEEPALIVE const char* web_replay() {
  rebote::handed_text = rebote::running_host != nullptr ? rebote::running_host->replay() : rebote::last_state.replay;
  return rebote::handed_text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_records() {
  rebote::handed_text =
      rebote::running_host != nullptr ? rebote::running_host->records_text() : rebote::last_state.records;
  return rebote::handed_text.c_str();
}

// The trace file holds every line so far once this returns 1.
EMSCRIPTEN_KEEPALIVE int web_flush_trace() {
  return rebote::running_host == nullptr || rebote::running_host->flush_trace() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE double web_tick() {
  return static_cast<double>(rebote::running_host != nullptr ? rebote::running_host->tick_now()
                                                             : rebote::last_state.tick);
}

// The screen now as RGBA; its size into `size` (width, height).
EMSCRIPTEN_KEEPALIVE const uint8_t* web_screen(int* size) {
  if (rebote::running_host != nullptr) return rebote::running_host->screen_now(size[0], size[1]).data();
  size[0] = rebote::last_state.width;
  size[1] = rebote::last_state.height;
  return rebote::last_state.screen.data();
}

// Where a frame of `frame_width` x `frame_height` goes on an output of `width` x `height` at the 4:3 shape, and
// the whole-number blow-up the sharp filter starts from: x, y, width, height, across, down into `place`.
EMSCRIPTEN_KEEPALIVE void web_layout(int width, int height, int frame_width, int frame_height, int* place) {
  const rebote::PictureArea area =
      rebote::fit_area(width, height, frame_width, frame_height, rebote::Aspect::FourThree);
  const rebote::ScaleFactors factors = rebote::sharp_prescale(area, frame_width, frame_height);
  place[0] = area.x;
  place[1] = area.y;
  place[2] = area.width;
  place[3] = area.height;
  place[4] = factors.across;
  place[5] = factors.down;
}

}  // extern "C"
