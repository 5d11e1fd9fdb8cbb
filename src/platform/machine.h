// The machine the game runs on: memory, display, keyboard, clock, sound, data and files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/data_reader.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/music_language.h"
#include "platform/random.h"
#include "platform/tone_player.h"

namespace rebote {

// Every poll of the keyboard or the queue lets this much virtual time pass:
// a quarter of a music tick, about 0.43 ms.
inline constexpr uint32_t POLL_STEP_CLOCKS = 512;
// One step of an idle count: 16800 steps make about four seconds.
inline constexpr uint32_t IDLE_STEP_CLOCKS = 284;
inline constexpr int MAX_INPUT_LINE = 255;

class Machine : private SpeakerListener, private TextLookup {
 public:
  Machine(Host& host, std::span<const std::string_view> data_list, Files files = Files{});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The clock stands at tick 0: deliver the keys of that tick.
  void start();

  // Time.
  uint64_t now_clocks() const { return now_clocks_; }
  uint64_t tick() const { return now_clocks_ / CLOCK_TICK_CLOCKS; }
  void poll();                  // one poll's worth of waiting
  void idle_count(long steps);  // count from 1 to steps doing nothing
  void DELAY(double seconds);

  // Sound.
  void TONE(double frequency_hz, double ticks);
  void BEEP();
  void PLAY_MUSIC(std::string_view text);
  int MUSIC_QUEUE_COUNT();
  void MUSIC_OFF() { music_events_ = false; }
  void play_out_sound();  // wait until the player has stopped
  const MusicLanguage& music() const { return music_; }
  const TonePlayer& player() const { return player_; }

  // Input, data, files, memory.
  std::string READ_KEY();
  std::string INPUT_LINE(std::string_view prompt);
  // True while INPUT_LINE waits for the line: hosts offer a way of typing it.
  bool reading_line() const { return reading_line_; }
  void LOAD_BLOCK(std::string_view name, long offset);
  uint8_t PEEK(long address) const;
  double RANDOM() { return random_.RANDOM(); }
  // Where the one fixed random sequence stands; setting it picks another place in the same sequence.
  uint32_t random_state() const { return random_.state(); }
  void set_random_state(uint32_t state) { random_.set_state(state); }
  DataReader& data() { return data_; }

  // From the host, at tick boundaries.
  // Looks the key's scan code up once, hands both on, and returns the code.
  uint8_t key_event(const KeyEvent& event);
  void release_all_keys();
  uint8_t scan_code_of(const KeyEvent& event) const;

  Memory memory;
  Display display{memory};
  Keyboard& keyboard() { return keyboard_; }
  const Keyboard& keyboard() const { return keyboard_; }

 private:
  void advance_to(uint64_t target_clocks);
  void advance_to_next_music_tick();
  void queue_entry(const ToneEntry& entry);
  void speaker(uint64_t at_clocks, uint16_t divisor) override;
  void entry_taken(uint64_t music_tick, const ToneEntry& entry) override;
  std::optional<std::string_view> item_text(int item) const override;
  TypedKey wait_typed();
  void erase_last(std::string& line);

  Host& host_;
  Files files_;
  Keyboard keyboard_;
  DataReader data_;
  Random random_;
  TonePlayer player_;
  MusicLanguage music_;
  uint64_t now_clocks_ = 0;
  bool music_events_ = false;
  bool reading_line_ = false;
};

}  // namespace rebote
