// The trace as JSON lines: the screens entered and every game frame.
#pragma once

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>

#include "io/write_check.h"
#include "shell/trace.h"

namespace rebote {

class TraceWriter : public TraceSink {
 public:
  // Opens `path` for writing; on failure `error` says why and ok() is false.
  TraceWriter(const std::string& path, std::string& error);
  bool ok() const { return static_cast<bool>(file_); }
  // Closes the file; false when something could not be written, with `error` saying the file and why.
  bool finish(std::string& error);
  // Writes out what is buffered, so that a reader of the file sees every line so far.
  bool flush();

  void screen(uint64_t tick, std::string_view name) override;
  void frame(const FrameRecord& record) override;

 private:
  // Lines gather in one buffer, formatted in place, and go to the file in blocks this large.
  static constexpr size_t BLOCK_BYTES = 64 * 1024;

  void put(std::string_view text) { pending_.append(text); }
  void put(char c) { pending_.push_back(c); }
  template <typename Number>
  void put_number(Number value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    pending_.append(digits, result.ptr);
  }
  void write_pending();

  std::ofstream file_;
  WriteCheck check_;
  std::string pending_;
};

}  // namespace rebote
