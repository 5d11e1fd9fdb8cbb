// Feeds the speaker renderer from the main flow and plays it on an SDL2 device a buffer behind.
#include "host/sdl/sdl_audio.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/tone_entry.h"

namespace rebote {
namespace {

constexpr int FIRST_BUFFER_FRAMES = 256;
constexpr int FALLBACK_BUFFER_FRAMES = 512;
constexpr uint32_t RING_CAPACITY = 8192;                   // changes; minutes of sound
constexpr uint64_t MARGIN_CLOCKS = TIMER_INPUT_HZ / 1000;  // 1 ms beyond a buffer
// Within this the render clock slews towards its target, beyond it it jumps.
constexpr int64_t RESYNC_CLOCKS = TIMER_INPUT_HZ / 16;  // 62.5 ms
// A proportional-integral follower: a 32nd of the error per buffer, and a learnt
// drift rate that takes in a 2048th of it, so no lasting lag is left.
constexpr double SLEW_DIVISOR = 32;
constexpr double DRIFT_DIVISOR = 2048;
// At most this part of a buffer per buffer: real devices drift by far less,
// timer-paced stand-ins (SDL's disk and dummy drivers) by up to 7 %.
constexpr double MAX_SLEW_PARTS = 12;
// How far the callback may guess past the last clock the main flow told.
constexpr int64_t MAX_GUESS_CLOCKS = MUSIC_TICK_CLOCKS;
constexpr uint64_t DEVICE_CHECK_CLOCKS = TIMER_INPUT_HZ / 2;
constexpr double NS_PER_SECOND = 1e9;

// ALSA's error reporter and the call that replaces it, as the library declares them.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);
constexpr const char* ALSA_LIBRARY = "libasound.so.2";

void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// While it lives, the ALSA library that SDL has loaded for its driver (if it
// has) keeps its error lines to itself: without a sound card it would print a
// screenful before our one line. It only takes a library already in the
// process, and holds it there until the library's own reporter is back.
class QuietAlsaErrors {
 public:
  QuietAlsaErrors() {
    library_ = dlopen(ALSA_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (library_ == nullptr) return;
    set_handler_ = reinterpret_cast<AlsaSetErrorHandler>(dlsym(library_, "snd_lib_error_set_handler"));
    if (set_handler_ != nullptr) set_handler_(&ignore_alsa_error);
  }
  QuietAlsaErrors(const QuietAlsaErrors&) = delete;
  QuietAlsaErrors& operator=(const QuietAlsaErrors&) = delete;
  ~QuietAlsaErrors() {
    if (set_handler_ != nullptr) set_handler_(nullptr);
    if (library_ != nullptr) dlclose(library_);
  }

 private:
  void* library_ = nullptr;
  AlsaSetErrorHandler set_handler_ = nullptr;
};

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool SdlAudio::open(int volume_percent, bool muted, bool speaker_filter) {
  close();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    sound_off(SDL_GetError());
    return false;
  }
  subsystem_started_ = true;
  renderer_ = std::make_unique<SpeakerRenderer>(OUTPUT_SAMPLE_RATE_HZ, volume_percent, muted,
                                                speaker_filter ? SpeakerFilter::On : SpeakerFilter::Off);
  ring_ = std::make_unique<Change[]>(RING_CAPACITY);
  ring_head_ = 0;
  ring_tail_ = 0;
  ring_overflowed_ = false;
  main_started_ = false;
  synced_ = false;
  drift_clocks_ = 0;
  slew_remainder_ = 0;
  wall_origin_ns_ = steady_ns();
  if (!open_either_device()) {
    const std::string reason = SDL_GetError();
    close();
    sound_off(reason.c_str());
    return false;
  }
  // A change comes out one buffer and the margin after its time, the edge's own delay included.
  const auto step_delay_clocks = static_cast<uint64_t>(STEP_DELAY_SAMPLES * TIMER_INPUT_HZ / OUTPUT_SAMPLE_RATE_HZ);
  latency_clocks_ = render_clocks(static_cast<uint64_t>(buffer_frames_)) + MARGIN_CLOCKS - step_delay_clocks;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

bool SdlAudio::open_either_device() {
  const QuietAlsaErrors quiet;
  return open_device(FIRST_BUFFER_FRAMES) || open_device(FALLBACK_BUFFER_FRAMES);
}

bool SdlAudio::open_device(int frames) {
  SDL_AudioSpec wanted{};
  wanted.freq = OUTPUT_SAMPLE_RATE_HZ;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = static_cast<Uint16>(frames);
  wanted.callback = &SdlAudio::callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) return false;
  buffer_frames_ = frames;
  return true;
}

void SdlAudio::sound_off(const char* reason) {
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "rebote: sound is off: %s\n", reason);
}

void SdlAudio::close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (subsystem_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystem_started_ = false;
  renderer_.reset();
  ring_.reset();
}

// Main flow: never waits. A full ring (the device has stopped taking sound)
// drops the change but keeps its divisor for when the callback catches up.
void SdlAudio::speaker(uint64_t at_clocks, uint16_t divisor) {
  if (device_ == 0) return;
  last_divisor_.store(divisor, std::memory_order_relaxed);
  const uint32_t tail = ring_tail_.load(std::memory_order_relaxed);
  if (tail - ring_head_.load(std::memory_order_acquire) == RING_CAPACITY) {
    ring_overflowed_.store(true, std::memory_order_release);
    return;
  }
  ring_[tail % RING_CAPACITY] = Change{at_clocks, divisor};
  ring_tail_.store(tail + 1, std::memory_order_release);
}

void SdlAudio::advance(uint64_t now_clocks) {
  if (device_ == 0) return;
  main_lead_clocks_.store(static_cast<int64_t>(now_clocks) - wall_clocks(), std::memory_order_relaxed);
  main_now_clocks_.store(now_clocks, std::memory_order_release);
  main_started_.store(true, std::memory_order_release);
  check_device(now_clocks);
}

// A device that went away stops the sound for good, with one line said.
void SdlAudio::check_device(uint64_t now_clocks) {
  if (now_clocks < next_check_clocks_) return;
  next_check_clocks_ = now_clocks + DEVICE_CHECK_CLOCKS;
  if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) return;
  close();
  sound_off("the audio device stopped");
}

int64_t SdlAudio::wall_clocks() const {
  return static_cast<int64_t>(static_cast<double>(steady_ns() - wall_origin_ns_) * TIMER_INPUT_HZ / NS_PER_SECOND);
}

uint64_t SdlAudio::render_clocks(uint64_t sample) const { return sample * TIMER_INPUT_HZ / OUTPUT_SAMPLE_RATE_HZ; }

void SDLCALL SdlAudio::callback(void* self, Uint8* stream, int bytes) {
  auto* audio = static_cast<SdlAudio*>(self);
  audio->fill(std::span(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / sizeof(int16_t)));
}

// Audio thread: silence until the main flow has said where its clock is;
// then the changes due in this buffer go to the renderer, and it renders.
void SdlAudio::fill(std::span<int16_t> out) {
  if (!main_started_.load(std::memory_order_acquire)) {
    std::fill(out.begin(), out.end(), int16_t{0});
    return;
  }
  follow_main_clock();
  const uint64_t end_sample = renderer_->samples_rendered() + out.size();
  hand_over_changes(render_clocks(end_sample) + 1);
  renderer_->render(out);
  if (silenced_.load(std::memory_order_relaxed)) std::fill(out.begin(), out.end(), int16_t{0});
}

// Keeps the start of this buffer at the main clock minus the latency: slews by
// small steps for drift between the device and the system clock, and jumps
// after a start, a stall or a big late burst. Moving the mapping only moves
// when later changes take effect, so the waveform stays whole.
void SdlAudio::follow_main_clock() {
  const auto told = static_cast<int64_t>(main_now_clocks_.load(std::memory_order_acquire));
  const int64_t guessed = wall_clocks() + main_lead_clocks_.load(std::memory_order_relaxed);
  const int64_t main_now = std::clamp(guessed, told, told + MAX_GUESS_CLOCKS);
  const int64_t target = main_now - static_cast<int64_t>(latency_clocks_);
  const int64_t start = static_cast<int64_t>(render_clocks(renderer_->samples_rendered())) + offset_clocks_;
  const int64_t error = target - start;
  if (!synced_ || error > RESYNC_CLOCKS || error < -RESYNC_CLOCKS) {
    offset_clocks_ += error;
    synced_ = true;
    return;
  }
  const double most = static_cast<double>(render_clocks(static_cast<uint64_t>(buffer_frames_))) / MAX_SLEW_PARTS;
  drift_clocks_ = std::clamp(drift_clocks_ + static_cast<double>(error) / DRIFT_DIVISOR, -most, most);
  slew_remainder_ += std::clamp(drift_clocks_ + static_cast<double>(error) / SLEW_DIVISOR, -most, most);
  const auto whole = static_cast<int64_t>(slew_remainder_);
  offset_clocks_ += whole;
  slew_remainder_ -= static_cast<double>(whole);
}

// Passes on every change that falls before the end of this buffer, in render clocks.
void SdlAudio::hand_over_changes(uint64_t until_render_clocks) {
  uint32_t head = ring_head_.load(std::memory_order_relaxed);
  const uint32_t tail = ring_tail_.load(std::memory_order_acquire);
  for (; head != tail; ++head) {
    const Change& change = ring_[head % RING_CAPACITY];
    const int64_t at = static_cast<int64_t>(change.at_clocks) - offset_clocks_;
    if (at >= static_cast<int64_t>(until_render_clocks)) break;
    renderer_->speaker(static_cast<uint64_t>(std::max<int64_t>(at, 0)), change.divisor);
  }
  ring_head_.store(head, std::memory_order_release);
  if (head == tail && ring_overflowed_.exchange(false, std::memory_order_acq_rel)) {
    renderer_->speaker(render_clocks(renderer_->samples_rendered()), last_divisor_.load(std::memory_order_relaxed));
  }
}

}  // namespace rebote
