// What the browser host asks of its page: each call hands over to the page's side of the program (Module.page,
// which web/main.js gives the program through web/bridge.js).
#include "host/web/page.h"

#include <emscripten.h>

#include <cstdlib>

namespace {

// The page sets up Module.page before the program starts; what it is handed of the program's memory are views,
// read at once. The bodies are JavaScript.
// clang-format off
EM_JS(void, js_show_frame, (const uint8_t* rgba, int width, int height, int first_row, int end_row, double due_ms), {
  Module.page.show_frame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, first_row, end_row, due_ms);
});

EM_JS(void, js_play_samples, (const int16_t* samples, size_t count),
      { Module.page.play_samples(HEAP16.subarray(samples >> 1, (samples >> 1) + count)); });

EM_ASYNC_JS(void, js_sleep_until, (double due_ms), { await Module.page.sleep_until(due_ms); });

EM_ASYNC_JS(void, js_yield_to_page, (), { await Module.page.yield_now(); });

EM_JS(double, js_now_ms, (), { return performance.now(); });

// A copy of the stored text on the heap (the caller frees it) with its length in bytes (it may hold NULs), or 0
// when there is none.
EM_JS(char*, js_stored, (const char* key, int* length), {
  const text = Module.page.stored(UTF8ToString(key));
  if (text === null) return 0;
  const size = lengthBytesUTF8(text) + 1;
  const copy = _malloc(size);
  stringToUTF8(text, copy, size);
  setValue(length, size - 1, 'i32');
  return copy;
});

// The page's lock of the stored high scores, shared by every tab of the page: held from the first call's
// return until the second.
EM_ASYNC_JS(void, js_lock_records, (), { await Module.page.lock_records(); });
EM_JS(void, js_unlock_records, (), { Module.page.unlock_records(); });

EM_JS(int, js_store, (const char* key, const char* text, int length),
      { return Module.page.store(UTF8ToString(key), UTF8ToString(text, length)) ? 1 : 0; });

EM_JS(void, js_report, (const char* message), { Module.page.report(UTF8ToString(message)); });

EM_JS(void, js_ended, (int status), { Module.page.ended(status); });

EM_JS(void, js_game_started, (), {
  if (Module.page.game_started) Module.page.game_started();
});

EM_JS(void, js_game_finished, (const char* replay), {
  if (Module.page.game_finished) Module.page.game_finished(UTF8ToString(replay));
});

EM_JS(void, js_game_progress, (const char* replay, double tick), {
  if (Module.page.game_progress) Module.page.game_progress(UTF8ToString(replay), tick);
});

// clang-format on

}  // namespace

namespace rebote::page {

void show_frame(const uint8_t* rgba, int width, int height, RowSpan changed, double due_ms) {
  js_show_frame(rgba, width, height, changed.first, changed.end, due_ms);
}
void play_samples(const int16_t* samples, size_t count) { js_play_samples(samples, count); }
void sleep_until(double due_ms) { js_sleep_until(due_ms); }
void yield_to_page() { js_yield_to_page(); }
double now_ms() { return js_now_ms(); }

std::optional<std::string> stored(const std::string& key) {
  int length = 0;
  char* copy = js_stored(key.c_str(), &length);
  if (copy == nullptr) return std::nullopt;
  std::string text(copy, static_cast<size_t>(length));
  std::free(copy);
  return text;
}

bool store(const std::string& key, const std::string& text) {
  return js_store(key.c_str(), text.c_str(), static_cast<int>(text.size())) != 0;
}
void lock_records() { js_lock_records(); }
void unlock_records() { js_unlock_records(); }
void report(const std::string& message) { js_report(message.c_str()); }
void ended(int status) { js_ended(status); }

void game_started() { js_game_started(); }
void game_finished(const std::string& replay) { js_game_finished(replay.c_str()); }
void game_progress(const std::string& replay, uint64_t tick) {
  js_game_progress(replay.c_str(), static_cast<double>(tick));
}

}  // namespace rebote::page
