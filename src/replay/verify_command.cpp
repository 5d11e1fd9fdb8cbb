// rebote --verify FILE...: every replay played by the verifier, one JSON line each.
#include "replay/verify_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/safe_text.h"
#include "media/write_check.h"
#include "replay/json_text.h"

namespace rebote {

namespace {

// Reads each named replay under a size limit, has it verified and writes one JSON line for it. The
// game data is loaded once and shared by all the files; a file that cannot be read still yields a
// result with a reason, so one bad path does not end the run.
constexpr int EXIT_NOT_VALID = 1;
constexpr size_t READ_PIECE_BYTES = 16 * 1024;

// The descriptor of an open file, closed when it goes out of scope.
class OpenFile {
 public:
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before the check
  // for a regular file could refuse it.
  explicit OpenFile(const std::filesystem::path& path)
      : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  // A copy would close the same descriptor a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

}  // namespace

bool read_replay_file(const std::filesystem::path& path, std::size_t max_bytes, std::string& text, std::string& error) {
  const std::string name = safe_name(path.string());
  const OpenFile file(path);
  struct stat status {};
  // The status comes from the open descriptor, not the path, so the file checked is the file read.
  if (file.descriptor() < 0 || ::fstat(file.descriptor(), &status) != 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = name + " is not a regular file";
    return false;
  }
  text.clear();
  char piece[READ_PIECE_BYTES];
  // The limit is tested between pieces, so a text longer than `max_bytes` can overshoot it by up
  // to 16384 bytes; its length tells the caller that the file was too large.
  while (text.size() <= max_bytes) {
    const ssize_t got = ::read(file.descriptor(), piece, sizeof piece);
    // A signal interrupted the read before it got data, so it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + name + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    text.append(piece, static_cast<size_t>(got));
  }
  return true;  // one byte past the limit: too large, as the verifier says
}

VerifyResult verify_file(const std::string& path, const GameData& data, const VerifyLimits& limits) {
  std::string text;
  VerifyResult result;
  if (read_replay_file(path, limits.max_bytes, text, result.reason)) result = verify_replay(text, data, limits);
  return result;
}

VerifyResult verify_file(const std::string& path, const VerifyLimits& limits) {
  std::string error;
  const std::optional<GameData> data = GameData::load_as_the_game_does(error);
  if (data) return verify_file(path, *data, limits);
  VerifyResult result;
  result.verdict = VerdictKind::Fault;
  result.reason = error;
  return result;
}

std::string verify_file_json(const std::string& path, const VerifyResult& result) {
  // Dropping the opening brace joins the two objects: {"a":1} becomes {"file":"x","a":1}.
  return "{\"file\":" + json_string(path) + "," + verify_result_json(result).substr(1);
}

int verify_command(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
  std::string error;
  const std::optional<GameData> data = GameData::load_as_the_game_does(error);  // once for every file
  bool all_valid = true;
  for (const std::string& path : paths) {
    VerifyResult result;
    if (data) {
      result = verify_file(path, *data);
    } else {
      // Without the data no replay can be judged, yet each path still gets its line.
      result.verdict = VerdictKind::Fault;
      result.reason = error;
    }
    all_valid = all_valid && result.valid();
    out << verify_file_json(path, result) << "\n";
  }
  WriteCheck check("standard output");
  // Buffered lines may fail only when they are flushed, so this comes before the check that
  // decides the exit status.
  out.flush();
  if (!check.after_write(out)) {
    err << "rebote: " << check.message() << "\n";
    return EXIT_NOT_VALID;
  }
  return all_valid ? 0 : EXIT_NOT_VALID;
}

}  // namespace rebote
