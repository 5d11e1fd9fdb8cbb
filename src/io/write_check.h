// Keeps why the first write to an output failed, to report it with the output's name.
#pragma once

#include <ostream>
#include <string>
#include <utility>

namespace rebote {

class WriteCheck {
 public:
  // `name` as a message shows it: a file name, or "the standard output".
  explicit WriteCheck(std::string name) : name_(std::move(name)) {}

  // Call right after writing to `stream`: the first time it has failed, notes
  // the system's reason (errno then). Returns whether all writes so far went well.
  bool after_write(const std::ostream& stream);
  bool failed() const { return error_code_ != 0; }
  int error_code() const { return error_code_; }
  // "writing NAME failed: REASON".
  std::string message() const;

 private:
  std::string name_;
  int error_code_ = 0;
};

}  // namespace rebote
