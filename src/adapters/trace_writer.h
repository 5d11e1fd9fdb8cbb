// The trace as JSON lines: the screens entered and every game frame.
#pragma once

#include <fstream>
#include <string>

#include "media/write_check.h"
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
  bool flush() { return static_cast<bool>(file_.flush()); }

  void screen(uint64_t tick, std::string_view name) override;
  void frame(const FrameRecord& record) override;

 private:
  std::ofstream file_;
  WriteCheck check_;
};

}  // namespace rebote
