// The trace as JSON lines: the screens entered and every game frame.
#pragma once

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "media/write_check.h"
#include "shell/trace.h"

namespace rebote {

// The name a screen has in the trace: the name of its procedure.
std::string_view screen_name(Screen screen);

class TraceWriter : public TraceSink {
 public:
  // Opens `path` for writing; on failure `error` says why and ok() is false.
  TraceWriter(const std::string& path, std::string& error);
  bool ok() const { return static_cast<bool>(file_); }
  // Closes the file; false when something could not be written, with `error` saying the file and why.
  bool finish(std::string& error);
  // Writes out what is buffered, so that a reader of the file sees every line so far.
  bool flush();

  void screen(uint64_t tick, Screen screen) override;
  void frame(const FrameRecord& record) override;

 private:
  // Lines are formatted in place in one buffer, and go to the file in blocks this large.
  static constexpr size_t BLOCK_BYTES = 64 * 1024;
  static constexpr size_t NUMBER_BYTES = 24;  // the longest 64-bit number and its sign

  // Room for `bytes` more at the end of the buffer, writing out what is there first where needed.
  char* room_for(size_t bytes);
  template <size_t N>
  static char* put(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
  }
  static char* put(char* at, char c) {
    *at = c;
    return at + 1;
  }
  // Most numbers of a frame have one to three digits: those are written directly.
  template <typename Number>
  static char* put_number(char* at, Number value) {
    constexpr Number SMALL_LIMIT = 1000;
    bool small = value < SMALL_LIMIT;
    if constexpr (std::is_signed_v<Number>) small = small && value >= 0;
    if (!small) return std::to_chars(at, at + NUMBER_BYTES, value).ptr;
    const auto v = static_cast<unsigned>(value);
    if (v >= 100) *at++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *at++ = static_cast<char>('0' + v / 10 % 10);
    *at++ = static_cast<char>('0' + v % 10);
    return at;
  }
  // "[a,b],[c,d]": each row of numbers in brackets, with commas between.
  template <size_t N>
  static char* put_rows(char* at, const std::vector<std::array<int, N>>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) at = put(at, ',');
      at = put(at, '[');
      for (size_t k = 0; k < N; ++k) {
        if (k > 0) at = put(at, ',');
        at = put_number(at, rows[i][k]);
      }
      at = put(at, ']');
    }
    return at;
  }
  void write_pending();

  std::ofstream file_;
  WriteCheck check_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

}  // namespace rebote
