// The speaker through an SDL2 audio device: changes from the main flow, samples from the audio thread.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "media/speaker_render.h"

namespace rebote {

// The main flow hands over speaker changes in its virtual timer clocks and
// tells where its clock stands; the audio callback renders a fixed small
// latency behind that clock. Without a working device every call is a cheap
// no-op and the game runs on in silence with the same timing.
class SdlAudio {
 public:
  SdlAudio() = default;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
  ~SdlAudio() { close(); }

  // 48 kHz mono, 256 frames a buffer (512 if that fails); speaker_filter gives
  // the sound of a small speaker in its case. False, after one line on stderr,
  // when there is no device to be had.
  bool open(int volume_percent, bool muted, bool speaker_filter = false);
  // From at_clocks on the speaker plays the square of `divisor` (0: off).
  void speaker(uint64_t at_clocks, uint16_t divisor);
  // The main flow's clock has reached now_clocks; call at least every music tick.
  void advance(uint64_t now_clocks);
  void close();
  // The player's mute key: silence from the next buffer on, the sound going on unheard.
  void set_silenced(bool silenced) { silenced_.store(silenced, std::memory_order_relaxed); }
  bool silenced() const { return silenced_.load(std::memory_order_relaxed); }

  bool is_open() const { return device_ != 0; }
  int buffer_frames() const { return buffer_frames_; }
  // How far behind the main flow's clock the callback renders, in timer clocks:
  // with the edge's own delay a change comes out one buffer and 1 ms after its time.
  uint64_t latency_clocks() const { return latency_clocks_; }

 private:
  struct Change {
    uint64_t at_clocks = 0;
    uint16_t divisor = 0;
  };

  static void SDLCALL callback(void* self, Uint8* stream, int bytes);
  bool open_either_device();
  bool open_device(int frames);
  void sound_off(const char* reason);
  void check_device(uint64_t now_clocks);
  void fill(std::span<int16_t> out);
  void follow_main_clock();
  void hand_over_changes(uint64_t until_render_clocks);
  uint64_t render_clocks(uint64_t sample) const;
  int64_t wall_clocks() const;

  SDL_AudioDeviceID device_ = 0;
  bool subsystem_started_ = false;
  bool reported_ = false;
  int buffer_frames_ = 0;
  uint64_t latency_clocks_ = 0;
  uint64_t next_check_clocks_ = 0;
  int64_t wall_origin_ns_ = 0;

  // Main flow to callback: a single-producer, single-consumer ring of changes,
  // and where the main clock stands (as its lead over the wall clock too).
  std::unique_ptr<Change[]> ring_;
  std::atomic<uint32_t> ring_head_{0};  // next to take; written by the callback
  std::atomic<uint32_t> ring_tail_{0};  // next free; written by the main flow
  std::atomic<bool> ring_overflowed_{false};
  std::atomic<uint16_t> last_divisor_{0};
  std::atomic<uint64_t> main_now_clocks_{0};
  std::atomic<int64_t> main_lead_clocks_{0};
  std::atomic<bool> main_started_{false};
  std::atomic<bool> silenced_{false};

  // Callback only: the renderer and how its clocks map onto the main clock.
  std::unique_ptr<SpeakerRenderer> renderer_;
  bool synced_ = false;
  int64_t offset_clocks_ = 0;  // main clock = render clock + offset
  double drift_clocks_ = 0;    // learnt per buffer
  double slew_remainder_ = 0;  // the part of a clock not yet moved
};

}  // namespace rebote
