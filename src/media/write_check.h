// Why a write to an output failed: the message for one failure, and a check that keeps the first one.
#pragma once

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "media/safe_text.h"

namespace rebote {

// "cannot write WHAT: REASON", the reason from `error_number` (an unknown one counts as an I/O error).
inline std::string write_error(std::string_view what, int error_number) {
  return "cannot write " + safe_name(what) + ": " + std::strerror(error_number != 0 ? error_number : EIO);
}

class WriteCheck {
 public:
  // `name` as a message shows it: a file name, or "the standard output".
  explicit WriteCheck(std::string name) : name_(std::move(name)) {}

  // Call right after writing to `stream`: the first time it has failed, notes
  // the system's reason (errno then). Returns whether all writes so far went well.
  bool after_write(const std::ostream& stream);
  bool failed() const { return error_code_ != 0; }
  int error_code() const { return error_code_; }
  // "cannot write NAME: REASON".
  std::string message() const;

 private:
  std::string name_;
  int error_code_ = 0;
};

}  // namespace rebote
