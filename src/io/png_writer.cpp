// Writing a frame as a PNG file (RGB, 8 bits per channel, uncompressed deflate blocks).
#include "io/png_writer.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace rebote {

namespace {

// Builds the whole PNG in memory before the file is opened. write_png flattens the frame into rows
// of bytes, zlib_stored wraps them uncompressed, and chunk frames each part with its length and
// checksum. Numbers go out high byte first through put32, except the stored blocks' lengths, which
// deflate wants low byte first.
constexpr size_t MAX_STORED_BLOCK = 65535;
constexpr uint32_t ADLER_MODULUS = 65521;

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Inverted on entry and exit, so passing an earlier result as `crc` carries that checksum on
  // over more data.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  // The checksum covers the type and the data but not the length, hence the separate `body`.
  put32(out, crc32(body.data(), body.size()));
}

// A zlib stream made of stored blocks.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  // Runs once even for empty input, because the stream needs a block marked as last. 70000 bytes
  // become blocks of 65535 and 4465, the most a 16-bit length allows and the rest.
  do {
    const size_t size = std::min(MAX_STORED_BLOCK, raw.size() - at);
    const bool last = at + size == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(size));
    out.push_back(static_cast<uint8_t>(size >> 8));
    // The length again with its bits inverted, as a stored block requires.
    out.push_back(static_cast<uint8_t>(~size));
    out.push_back(static_cast<uint8_t>(~size >> 8));
    out.insert(out.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + size));
    at += size;
  } while (at < raw.size());
  uint32_t a = 1;
  uint32_t b = 0;
  for (const uint8_t byte : raw) {
    // Reducing at each byte keeps both sums below 65521, so they fit the two 16-bit halves written
    // below.
    a = (a + byte) % ADLER_MODULUS;
    b = (b + a) % ADLER_MODULUS;
  }
  put32(out, (b << 16) | a);
  return out;
}

}  // namespace

bool write_png(const std::string& path, const Frame& frame, std::string& error) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(frame.height * (1 + 3 * frame.width)));
  for (int y = 0; y < frame.height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < frame.width; ++x) {
      const uint32_t rgb = frame.pixels[static_cast<size_t>(y * frame.width + x)];
      raw.push_back(static_cast<uint8_t>(rgb >> 16));
      raw.push_back(static_cast<uint8_t>(rgb >> 8));
      raw.push_back(static_cast<uint8_t>(rgb));
    }
  }
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, static_cast<uint32_t>(frame.width));
  put32(header, static_cast<uint32_t>(frame.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlib_stored(raw));
  chunk(png, "IEND", {});
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  file.close();
  // Stream errors stick, so this one test covers opening, writing and closing.
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace rebote
