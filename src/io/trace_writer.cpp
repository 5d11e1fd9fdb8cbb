// The trace as JSON lines: the screens entered and every game frame.
#include "io/trace_writer.h"

#include <cerrno>
#include <cstring>

#include "io/write_check.h"

namespace rebote {

// Formats trace lines into one buffer and moves them to the file in blocks. frame leaves its line
// waiting until BLOCK_BYTES have gathered, while screen pushes out everything at once; both append
// to the same buffer, so lines reach the file in call order. The buffer reserves a quarter more
// than a block because the line that crosses the limit is added before the size is tested. finish
// comes last, as it closes the file.
TraceWriter::TraceWriter(const std::string& path, std::string& error)
    : file_(path, std::ios::binary | std::ios::trunc), check_(path) {
  if (!file_) error = write_error(path, errno);
  pending_.reserve(BLOCK_BYTES + BLOCK_BYTES / 4);
}

void TraceWriter::write_pending() {
  if (pending_.empty()) return;
  file_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
  check_.after_write(file_);
  pending_.clear();
}

bool TraceWriter::flush() {
  write_pending();
  return static_cast<bool>(file_.flush());
}

bool TraceWriter::finish(std::string& error) {
  write_pending();
  file_.close();
  // Tested after the close, which can itself fail while writing out what the stream still holds.
  if (check_.after_write(file_)) return true;
  error = check_.message();
  return false;
}

void TraceWriter::screen(uint64_t tick, std::string_view name) {
  put("{\"tick\":");
  put_number(tick);
  put(",\"screen\":\"");
  put(name);
  put("\"}\n");
  // Screens are rare; each line goes out at once, so a watcher sees where a run is.
  write_pending();
  file_.flush();
  check_.after_write(file_);
}

void TraceWriter::frame(const FrameRecord& r) {
  put("{\"tick\":");
  put_number(r.tick);
  put(",\"frame\":");
  put_number(r.frame);
  put(",\"FASE\":");
  put_number(r.FASE);
  put(",\"VIDAS\":");
  put_number(r.VIDAS);
  put(",\"PUNTOS\":");
  put_number(r.PUNTOS);
  put(",\"BALL_X\":");
  put_number(r.BALL_X);
  put(",\"BALL_Y\":");
  put_number(r.BALL_Y);
  put(",\"JUMP_COUNT\":");
  put_number(r.JUMP_COUNT);
  put(",\"KNOCKOUT_COUNT\":");
  put_number(r.KNOCKOUT_COUNT);
  put(",\"HOLE_COUNT\":");
  put_number(r.HOLE_COUNT);
  put(",\"OBJECT_HIT\":");
  put_number(r.OBJECT_HIT);
  put(",\"holes\":[");
  for (size_t i = 0; i < r.holes.size(); ++i) {
    // The comma goes before each element but the first, so an empty list comes out as [].
    put(i ? ",[" : "[");
    put_number(r.holes[i][0]);
    put(',');
    put_number(r.holes[i][1]);
    put(',');
    put_number(r.holes[i][2]);
    put(']');
  }
  put("],\"objects\":[");
  for (size_t i = 0; i < r.objects.size(); ++i) {
    put(i ? ",[" : "[");
    put_number(r.objects[i][0]);
    put(',');
    put_number(r.objects[i][1]);
    put(']');
  }
  put("]}\n");
  // Tested only after a complete line, so a block never ends in the middle of one.
  if (pending_.size() >= BLOCK_BYTES) write_pending();
}

}  // namespace rebote
