// The trace as JSON lines: the screens entered and every game frame.
#include "adapters/trace_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "media/write_check.h"

namespace rebote {

namespace {

// The longest frame line: its fixed part with every number at its longest, then each hole and object.
constexpr size_t FRAME_LINE_FIXED_BYTES = 256 + 11 * 24;
// 4 + 3 * 24 = 76 bytes for a row of three numbers with brackets and commas. An int takes at most
// 11 characters, so the spare room also covers the comma between rows.
constexpr size_t HOLE_BYTES = 4 + 3 * 24;
// 3 + 2 * 24 = 51 bytes for a row of two numbers, reckoned the same way.
constexpr size_t OBJECT_BYTES = 3 + 2 * 24;

// In the order of `Screen`.
constexpr std::string_view SCREEN_NAMES[SCREEN_COUNT] = {
    "START_UP",      "MAIN_MENU",   "JUGAR",    "START_PHASE",       "LOSE_LIFE",     "PHASE_CLEARED",
    "ENHORABUENA",   "GAME_END",    "REDEFINIR_TECLADO", "INSTRUCCIONES", "TABLA_DE_RECORDS", "TERMINAR",
};

}  // namespace

// A value past the end of the table gives "Ended" instead of reading beyond it.
std::string_view screen_name(Screen screen) {
  const auto index = static_cast<size_t>(screen);
  return index < std::size(SCREEN_NAMES) ? SCREEN_NAMES[index] : "Ended";
}

TraceWriter::TraceWriter(const std::string& path, std::string& error)
    : file_(path, std::ios::binary | std::ios::trunc), check_(path), buffer_(BLOCK_BYTES) {
  if (!file_) error = write_error(path, errno);
}

// Afterwards at least `bytes` are free at the returned place. With 65,000 of 65,536 bytes used and
// 600 asked for, the 65,000 go out and the line starts at 0. The pointer holds until the next
// call, which may move the buffer.
char* TraceWriter::room_for(size_t bytes) {
  if (buffer_.size() - used_ < bytes) write_pending();
  // Reached with `used_` at 0, because a line longer than the whole buffer never fits beside
  // pending ones.
  if (buffer_.size() < bytes) buffer_.resize(bytes);
  return buffer_.data() + used_;
}

void TraceWriter::write_pending() {
  if (used_ == 0) return;
  file_.write(buffer_.data(), static_cast<std::streamsize>(used_));
  check_.after_write(file_);
  // Reset even after a failed write, so the buffer cannot fill up; finish() learns of the failure
  // through `check_`.
  used_ = 0;
}

bool TraceWriter::flush() {
  write_pending();
  return static_cast<bool>(file_.flush());
}

bool TraceWriter::finish(std::string& error) {
  write_pending();
  // Closed before the check, because closing hands over the stream's last bytes and can itself
  // fail.
  file_.close();
  if (check_.after_write(file_)) return true;
  error = check_.message();
  return false;
}

void TraceWriter::screen(uint64_t tick, Screen screen) {
  const std::string_view name = screen_name(screen);
  char* at = room_for(64 + NUMBER_BYTES + name.size());
  at = put(at, "{\"tick\":");
  at = put_number(at, tick);
  at = put(at, ",\"screen\":\"");
  at = std::copy(name.begin(), name.end(), at);
  at = put(at, "\"}\n");
  used_ = static_cast<size_t>(at - buffer_.data());
  // Screens are rare; each line goes out at once, so a watcher sees where a run is.
  write_pending();
  file_.flush();
  check_.after_write(file_);
}

// The whole worst case is reserved first, since put() checks no bounds: 3 holes and 2 objects ask
// for 520 + 228 + 102 = 850 bytes. The line then waits in the buffer.
void TraceWriter::frame(const FrameRecord& r) {
  char* at = room_for(FRAME_LINE_FIXED_BYTES + r.holes.size() * HOLE_BYTES + r.objects.size() * OBJECT_BYTES);
  at = put(at, "{\"tick\":");
  at = put_number(at, r.tick);
  at = put(at, ",\"frame\":");
  at = put_number(at, r.frame);
  at = put(at, ",\"FASE\":");
  at = put_number(at, r.FASE);
  at = put(at, ",\"VIDAS\":");
  at = put_number(at, r.VIDAS);
  at = put(at, ",\"PUNTOS\":");
  at = put_number(at, r.PUNTOS);
  at = put(at, ",\"BALL_X\":");
  at = put_number(at, r.BALL_X);
  at = put(at, ",\"BALL_Y\":");
  at = put_number(at, r.BALL_Y);
  at = put(at, ",\"JUMP_COUNT\":");
  at = put_number(at, r.JUMP_COUNT);
  at = put(at, ",\"KNOCKOUT_COUNT\":");
  at = put_number(at, r.KNOCKOUT_COUNT);
  at = put(at, ",\"HOLE_COUNT\":");
  at = put_number(at, r.HOLE_COUNT);
  at = put(at, ",\"OBJECT_HIT\":");
  at = put_number(at, r.OBJECT_HIT);
  at = put(at, ",\"holes\":[");
  at = put_rows(at, r.holes);
  at = put(at, "],\"objects\":[");
  at = put_rows(at, r.objects);
  at = put(at, "]}\n");
  used_ = static_cast<size_t>(at - buffer_.data());
}

}  // namespace rebote
