// What the browser host asks of its page: pictures and sound out, waits that let the page run, stored texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/live/shown_picture.h"

namespace rebote::page {

// A 320x200 or 640x200 frame as RGBA bytes, row after row, of which only `changed` differ from the frame handed
// over before; `due_ms`: when its tick was due on the page's clock, 0 when it has none (a fast run). The page
// reads it at once and draws it at its next display frame.
void show_frame(const uint8_t* rgba, int width, int height, RowSpan changed, double due_ms);
// Samples of the speaker at the page's sample rate, in order, for the audio output.
void play_samples(const int16_t* samples, size_t count);

// Sleeps until `due_ms` on the page's clock, the main flow suspended and the page running on; while the tab is
// hidden, until it shows again.
void sleep_until(double due_ms);
// Lets the page handle what is waiting (events, test hooks) and returns at once.
void yield_to_page();
// Milliseconds on the page's steady clock.
double now_ms();

// The text kept under `key` in the page's storage, if any.
std::optional<std::string> stored(const std::string& key);
// Keeps `text` under `key`; false (and said on the page) when the storage refuses.
bool store(const std::string& key, const std::string& text);
// Takes the lock every tab of the page shares for the stored high scores (waiting, the page running on, while
// another tab holds it); unlock_records() gives it back.
void lock_records();
void unlock_records();
// One line for the player, shown on the page.
void report(const std::string& message);
// A game has started: the page may ask a world table for a start token.
void game_started();
// A game and its name entry are done: `replay` is its one-game replay, for the page to keep.
void game_finished(const std::string& replay);
// About once a second while a game is played: its replay so far and the tick of it the game has reached, for
// the page to send live to a world table.
void game_progress(const std::string& replay, uint64_t tick);
// The program has ended with `status`.
void ended(int status);

}  // namespace rebote::page
