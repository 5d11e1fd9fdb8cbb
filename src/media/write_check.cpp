// Keeps why the first write to an output failed, to report it with the output's name.
#include "media/write_check.h"

#include <cerrno>
#include <cstring>

namespace rebote {

bool WriteCheck::after_write(const std::ostream& stream) {
  if (!stream && error_code_ == 0) error_code_ = errno != 0 ? errno : EIO;
  return error_code_ == 0;
}

std::string WriteCheck::message() const { return write_error(name_, error_code_); }

}  // namespace rebote
