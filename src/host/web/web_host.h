// The browser host: the machine's virtual time kept in step with the wall clock (or run as fast as the page
// allows), keys, touch and gamepads handed over at clock ticks, pictures and sound handed to the page, and the
// high scores and control keys kept in the page's storage.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/trace_writer.h"
#include "host/window/gamepad_keys.h"
#include "host/window/key_record.h"
#include "host/window/screen_watch.h"
#include "host/window/wall_clock.h"
#include "host/window/window_keys.h"
#include "media/frame.h"
#include "media/script.h"
#include "media/speaker_render.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "session/saved_data.h"

namespace rebote {

class ProgramView;

struct WebOptions {
  SoundSettings sound;
  std::string script_path;
  std::optional<uint64_t> stop_tick;  // end the run at this clock tick
  bool fast = false;                  // virtual time as fast as the page allows, no sound
  int sample_rate_hz = OUTPUT_SAMPLE_RATE_HZ;
  std::string language = "es";  // the code of the language the page chose
};

// What lasts between visits: a text in the page's storage under `storage_key`, handed to the start-up as the
// file at `path` (in the program's memory-held files) and taken back from there when it changes.
struct KeptText {
  std::string_view storage_key;
  std::filesystem::path path;
};
inline const KeptText KEPT_RECORDS{"rebote.records", "/saved/records"};
inline const KeptText KEPT_KEYS{"rebote.keys", "/saved/keys"};

class WebHost : public Host {
 public:
  // Opens the trace and puts the stored texts where the start-up reads them; on failure `error` says why and
  // ok() is false.
  WebHost(const WebOptions& options, std::vector<ScriptEvent> script, std::string& error);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;
  bool ok() const { return trace_.ok() && unpacked_; }

  // The program whose control keys the pads and touch buttons press, and which are kept when they change.
  void watch(const ProgramView& program) { program_ = &program; }
  // Where the program reports screens and frames: on to the trace, the pads seeing when the menu is up.
  TraceSink* trace() { return &screens_; }
  // Hands over the last sound and picture and closes the trace; false, with `error`, when it could not be written.
  bool finish(const Machine& machine, std::string& error);

  // From the page, at any time.
  void key(uint8_t usage, bool down) { keys_.key(usage, down); }
  void keep_from_machine(uint8_t usage) { keys_.keep_from_machine(usage); }
  void text(std::string_view utf8) { keys_.text(utf8); }
  void focus_lost();
  void pad_button(int pad, PadButton button, bool down);
  void pad_stick(int pad, int x);
  void pad_gone(int pad);
  // The keys handed over so far, as a script that the headless host replays to the same trace.
  std::string replay() const { return replay_.str(); }
  bool flush_trace() { return trace_.flush(); }
  // The screen as it is now, RGBA.
  const std::vector<uint8_t>& screen_now(int& width, int& height);
  uint64_t tick_now() const { return machine_ != nullptr ? machine_->tick() : 0; }

  void clock_tick(Machine& machine, uint64_t tick) override;
  void waited(Machine& machine) override;
  void speaker(uint64_t at_clocks, uint16_t divisor) override;
  void entry_taken(uint64_t, const ToneEntry&) override {}

 private:
  void keep_pace(Machine& machine);
  void let_page_run(uint64_t clocks);
  void present(const Machine& machine);
  bool picture_changed(const Display& display, uint64_t now_clocks) const;
  void render_sound_until(uint64_t clocks);
  void queue_pad_keys();
  ControlScans control_scans_now() const;
  std::optional<std::string> unpack(const KeptText& kept, std::string& error);
  void note_in_replay(std::string_view what, const std::string& text);
  void keep_records();
  void keep_keys();

  WebOptions options_;
  ScriptReplay script_;
  TraceWriter trace_;
  ScreenWatch screens_{&trace_};
  Machine* machine_ = nullptr;
  const ProgramView* program_ = nullptr;

  WallClock wall_clock_;
  uint64_t wall_checked_clocks_ = 0;  // fast runs: where the clock stood when the wall clock was last read
  double page_ran_ms_ = 0;            // fast runs: when the page last had its turn

  KeyQueue keys_;
  std::map<int, PadKeys> pads_;  // by the page's pad index
  std::vector<KeyEvent> pad_events_;
  std::ostringstream replay_;
  KeyRecorder recorder_{replay_};

  std::unique_ptr<SpeakerRenderer> renderer_;
  std::vector<int16_t> pending_samples_;

  struct Shown {
    std::array<uint8_t, VIDEO_MEMORY_BYTES> video{};
    AdapterMode adapter = AdapterMode::Text80;
    int width = 0;
    bool blink_visible = true;
    bool anything = false;
  };
  Shown shown_;
  Frame frame_;
  std::vector<uint8_t> rgba_;

  std::string kept_records_;                  // the records file as last kept in storage
  std::optional<ControlKeyScans> kept_keys_;  // the keys as last kept (or started with)
  bool keys_foreign_ = false;                 // the stored keys could not be read: they are left as they are
  bool unpacked_ = true;
};

}  // namespace rebote
