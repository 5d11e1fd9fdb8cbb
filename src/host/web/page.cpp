// What the browser host asks of its page: each call hands over to the page's script (web/rebote-page.js).
#include "host/web/page.h"

#include <emscripten.h>

#include <cstdlib>

namespace {

// The page's script sets up Module.page before the program starts. The bodies are JavaScript.
// clang-format off
EM_JS(void, js_show_frame, (const uint8_t* rgba, int width, int height),
      { Module.page.show_frame(HEAPU8.slice(rgba, rgba + width * height * 4), width, height); });

EM_JS(void, js_play_samples, (const int16_t* samples, size_t count),
      { Module.page.play_samples(HEAP16.slice(samples >> 1, (samples >> 1) + count)); });

EM_ASYNC_JS(void, js_pause, (int milliseconds), { await Module.page.pause(milliseconds); });

EM_ASYNC_JS(void, js_yield_to_page, (), { await Module.page.yield_now(); });

EM_JS(double, js_now_ms, (), { return performance.now(); });

// A copy of the stored text on the heap (the caller frees it), or 0 when there is none.
EM_JS(char*, js_stored, (const char* key), {
  const text = Module.page.stored(UTF8ToString(key));
  if (text === null) return 0;
  const size = lengthBytesUTF8(text) + 1;
  const copy = _malloc(size);
  stringToUTF8(text, copy, size);
  return copy;
});

EM_JS(int, js_store, (const char* key, const char* text),
      { return Module.page.store(UTF8ToString(key), UTF8ToString(text)) ? 1 : 0; });

EM_JS(void, js_report, (const char* message), { Module.page.report(UTF8ToString(message)); });

EM_JS(void, js_ended, (int status), { Module.page.ended(status); });

EM_JS(void, js_game_finished, (const char* replay), {
  if (Module.page.game_finished) Module.page.game_finished(UTF8ToString(replay));
});

// clang-format on

}  // namespace

namespace rebote::page {

void show_frame(const uint8_t* rgba, int width, int height) { js_show_frame(rgba, width, height); }
void play_samples(const int16_t* samples, size_t count) { js_play_samples(samples, count); }
void pause(int milliseconds) { js_pause(milliseconds); }
void yield_to_page() { js_yield_to_page(); }
double now_ms() { return js_now_ms(); }

std::optional<std::string> stored(const std::string& key) {
  char* copy = js_stored(key.c_str());
  if (copy == nullptr) return std::nullopt;
  std::string text(copy);
  std::free(copy);
  return text;
}

bool store(const std::string& key, const std::string& text) { return js_store(key.c_str(), text.c_str()) != 0; }
void report(const std::string& message) { js_report(message.c_str()); }
void ended(int status) { js_ended(status); }

void game_finished(const std::string& replay) { js_game_finished(replay.c_str()); }

}  // namespace rebote::page
