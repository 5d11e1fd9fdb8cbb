// Writing pictures as PNG files: palette-indexed when they have at most 256 colours, zlib-compressed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/frame.h"

namespace rebote {

// A picture with transparency.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, row after row; alpha 0 is fully transparent
};

// The bytes of a PNG file of the picture. With at most 256 colours (alpha
// counts) it is palette-indexed at the smallest bit depth that holds them,
// with a transparency chunk when any colour is not opaque; otherwise it is
// RGB, or RGBA when any pixel is not opaque.
std::vector<uint8_t> encode_png(const RgbaImage& image);

// Frame pixels are opaque. Returns false and sets `error` when the file cannot be written.
bool write_png(const std::string& path, const Frame& frame, std::string& error);
bool write_png(const std::string& path, const RgbaImage& image, std::string& error);

}  // namespace rebote
