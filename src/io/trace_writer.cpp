// The trace as JSON lines: the screens entered and every game frame.
#include "io/trace_writer.h"

#include <cerrno>
#include <cstring>

#include "io/write_error.h"

namespace rebote {

TraceWriter::TraceWriter(const std::string& path, std::string& error)
    : path_(path), file_(path, std::ios::binary | std::ios::trunc) {
  if (!file_) error = write_error(path, errno);
}

bool TraceWriter::finish(std::string& error) {
  file_.close();
  note_failure();
  if (failure_ == 0) return true;
  error = write_error(path_, failure_);
  return false;
}

void TraceWriter::note_failure() {
  if (!file_ && failure_ == 0) failure_ = errno != 0 ? errno : EIO;
}

void TraceWriter::screen(uint64_t tick, std::string_view name) {
  // Screens are rare; each line goes out at once, so a watcher sees where a run is.
  file_ << "{\"tick\":" << tick << ",\"screen\":\"" << name << "\"}" << std::endl;
  note_failure();
}

void TraceWriter::frame(const FrameRecord& r) {
  file_ << "{\"tick\":" << r.tick << ",\"frame\":" << r.frame << ",\"FASE\":" << r.FASE << ",\"VIDAS\":" << r.VIDAS
        << ",\"PUNTOS\":" << r.PUNTOS << ",\"BALL_X\":" << r.BALL_X << ",\"BALL_Y\":" << r.BALL_Y
        << ",\"JUMP_COUNT\":" << r.JUMP_COUNT << ",\"KNOCKOUT_COUNT\":" << r.KNOCKOUT_COUNT
        << ",\"HOLE_COUNT\":" << r.HOLE_COUNT << ",\"OBJECT_HIT\":" << r.OBJECT_HIT << ",\"holes\":[";
  for (size_t i = 0; i < r.holes.size(); ++i) {
    file_ << (i ? "," : "") << '[' << r.holes[i][0] << ',' << r.holes[i][1] << ',' << r.holes[i][2] << ']';
  }
  file_ << "],\"objects\":[";
  for (size_t i = 0; i < r.objects.size(); ++i) {
    file_ << (i ? "," : "") << '[' << r.objects[i][0] << ',' << r.objects[i][1] << ']';
  }
  file_ << "]}\n";
  note_failure();
}

}  // namespace rebote
