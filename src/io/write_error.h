// The message for a file that could not be written: the file and the system's reason.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace rebote {

// "cannot write WHAT: REASON", the reason from `error_number` (an unknown one counts as an I/O error).
inline std::string write_error(std::string_view what, int error_number) {
  return "cannot write " + std::string(what) + ": " + std::strerror(error_number != 0 ? error_number : EIO);
}

}  // namespace rebote
