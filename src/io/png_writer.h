// Writing a frame as a PNG file (RGB, 8 bits per channel, uncompressed deflate blocks).
#pragma once

#include <string>

#include "io/frame.h"

namespace rebote {

// Returns false and sets `error` when the file cannot be written.
bool write_png(const std::string& path, const Frame& frame, std::string& error);

}  // namespace rebote
