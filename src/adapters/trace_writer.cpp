// The trace as JSON lines: the screens entered and every game frame.
#include "adapters/trace_writer.h"

#include <cerrno>
#include <cstring>

#include "media/write_check.h"

namespace rebote {

TraceWriter::TraceWriter(const std::string& path, std::string& error)
    : file_(path, std::ios::binary | std::ios::trunc), check_(path) {
  if (!file_) error = write_error(path, errno);
}

bool TraceWriter::finish(std::string& error) {
  file_.close();
  if (check_.after_write(file_)) return true;
  error = check_.message();
  return false;
}

void TraceWriter::screen(uint64_t tick, std::string_view name) {
  // Screens are rare; each line goes out at once, so a watcher sees where a run is.
  file_ << "{\"tick\":" << tick << ",\"screen\":\"" << name << "\"}" << std::endl;
  check_.after_write(file_);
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
  check_.after_write(file_);
}

}  // namespace rebote
