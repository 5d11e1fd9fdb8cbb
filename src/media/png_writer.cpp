// Writing pictures as PNG files: palette-indexed when they have at most 256 colours, zlib-compressed.
#include "media/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "media/safe_text.h"

namespace rebote {

namespace {

constexpr std::array<uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t OPAQUE_ALPHA = 0xFF000000u;
constexpr size_t MAX_PALETTE_COLOURS = 256;
constexpr uint8_t FILTER_NONE = 0;
constexpr uint8_t COLOUR_TYPE_RGB = 2;
constexpr uint8_t COLOUR_TYPE_INDEXED = 3;
constexpr uint8_t COLOUR_TYPE_RGBA = 6;
constexpr uint8_t BITS_PER_BYTE = 8;

// Pixels are 0xAARRGGBB. Each of these four helpers shifts its channel to the bottom, and the cast
// drops what lies above it.
uint8_t red(uint32_t argb) { return static_cast<uint8_t>(argb >> 16); }
uint8_t green(uint32_t argb) { return static_cast<uint8_t>(argb >> 8); }
uint8_t blue(uint32_t argb) { return static_cast<uint8_t>(argb); }
uint8_t alpha(uint32_t argb) { return static_cast<uint8_t>(argb >> 24); }

// Highest byte first, as PNG stores its integers: 13 becomes 00 00 00 0D.
void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Appends one chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers the type and the data but not the length, hence `body_start` is taken after the
// length is written.
void put_chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t body_start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + body_start, static_cast<uInt>(out.size() - body_start));
  put32(out, static_cast<uint32_t>(crc));
}

// The colours in the order they first appear, or nothing when there are more than a palette holds.
struct Palette {
  std::vector<uint32_t> colours;
  std::vector<uint8_t> indices;  // one a pixel
};

// Colours are told apart by the whole 32-bit value, so the same RGB with two alphas takes two
// entries. The 257th distinct colour ends the search with nothing, and encode_png() then writes
// truecolour.
std::optional<Palette> make_palette(std::span<const uint32_t> pixels) {
  Palette palette;
  palette.indices.reserve(pixels.size());
  std::unordered_map<uint32_t, uint8_t> index_of;
  for (const uint32_t pixel : pixels) {
    auto found = index_of.find(pixel);
    if (found == index_of.end()) {
      if (palette.colours.size() == MAX_PALETTE_COLOURS) return std::nullopt;
      // The size before the push is the new colour's index. The check above keeps it at 255 or
      // less, so it fits the byte.
      found = index_of.emplace(pixel, static_cast<uint8_t>(palette.colours.size())).first;
      palette.colours.push_back(pixel);
    }
    palette.indices.push_back(found->second);
  }
  return palette;
}

// The smallest depth PNG allows for a palette of this size: 3 colours take 2 bits, 5 take 4, and
// 17 or more take 8.
int bit_depth_for(size_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  return BITS_PER_BYTE;
}

// Rows of indices packed at `bits` a pixel, the leftmost in the high bits, each after its filter byte.
std::vector<uint8_t> indexed_rows(const RgbaImage& image, const Palette& palette, int bits) {
  const size_t width = static_cast<size_t>(image.width);
  // Rounded up to whole bytes: 10 pixels at 1 bit need (10 + 7) / 8 = 2 bytes.
  const size_t row_bytes = (width * static_cast<size_t>(bits) + BITS_PER_BYTE - 1) / BITS_PER_BYTE;
  // The zero fill matters: pixels are merged in with OR below, and the unused bits at the end of a
  // row stay 0.
  std::vector<uint8_t> raw((1 + row_bytes) * static_cast<size_t>(image.height), 0);
  for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
    uint8_t* row = &raw[y * (1 + row_bytes)];
    row[0] = FILTER_NONE;
    for (size_t x = 0; x < width; ++x) {
      const size_t bit = x * static_cast<size_t>(bits);
      // With 2 bits a pixel, x = 5 starts at bit 10: byte 1 of the row, shifted left by 8 - 2 - 2
      // = 4.
      const int shift = BITS_PER_BYTE - bits - static_cast<int>(bit % BITS_PER_BYTE);
      row[1 + bit / BITS_PER_BYTE] |= static_cast<uint8_t>(palette.indices[y * width + x] << shift);
    }
  }
  return raw;
}

// Same row layout as indexed_rows(), a filter byte and then the pixels, but with three or four
// whole bytes a pixel in the order red, green, blue, alpha.
std::vector<uint8_t> truecolour_rows(const RgbaImage& image, bool with_alpha) {
  std::vector<uint8_t> raw;
  const size_t channels = with_alpha ? 4 : 3;
  raw.reserve(static_cast<size_t>(image.height) * (1 + channels * static_cast<size_t>(image.width)));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(FILTER_NONE);
    for (int x = 0; x < image.width; ++x) {
      const uint32_t pixel =
          image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
      raw.insert(raw.end(), {red(pixel), green(pixel), blue(pixel)});
      if (with_alpha) raw.push_back(alpha(pixel));
    }
  }
  return raw;
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& raw) {
  // `size` goes into compress2 as the room available and comes back as the bytes used, which the
  // resize below trims to.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(size);
  // With room for the worst case, compress2 fails only when it runs out of memory.
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::bad_alloc();
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> header(const RgbaImage& image, int bit_depth, uint8_t colour_type) {
  std::vector<uint8_t> data;
  put32(data, static_cast<uint32_t>(image.width));
  put32(data, static_cast<uint32_t>(image.height));
  // Depth, colour type, then compression, filter method and interlace, which makes 13 bytes with
  // the two sizes.
  data.insert(data.end(), {static_cast<uint8_t>(bit_depth), colour_type, 0, 0, 0});  // deflate, no interlace
  return data;
}

// Must run between the header and the image data: PNG wants PLTE before tRNS, and both before
// IDAT.
void put_palette(std::vector<uint8_t>& png, const Palette& palette) {
  std::vector<uint8_t> colours;
  std::vector<uint8_t> alphas;
  for (const uint32_t colour : palette.colours) {
    colours.insert(colours.end(), {red(colour), green(colour), blue(colour)});
    alphas.push_back(alpha(colour));
  }
  put_chunk(png, "PLTE", colours);
  // Entries after the last translucent one are opaque without being listed.
  const auto last_translucent = std::find_if(alphas.rbegin(), alphas.rend(), [](uint8_t a) { return a != 0xFF; });
  // base() points just past the entry found, so the cut keeps it: alphas 80h, FFh, 40h, FFh, FFh
  // leave the first three. With every colour opaque the list ends up empty and no tRNS is written.
  alphas.erase(last_translucent.base(), alphas.end());
  if (!alphas.empty()) put_chunk(png, "tRNS", alphas);
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test, so that a failure to flush the last bytes is reported as well. The one
  // test also covers a failed open or write, since the stream keeps its failed state.
  file.close();
  if (!file) {
    error = safe_name(path) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

// `image.pixels` must hold width * height values, row after row, because the row builders index it
// by those sizes. The bit depth in the header and the one used to pack the rows must be the same,
// so both take `bits`.
std::vector<uint8_t> encode_png(const RgbaImage& image) {
  std::vector<uint8_t> png(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end());
  if (const std::optional<Palette> palette = make_palette(image.pixels)) {
    const int bits = bit_depth_for(palette->colours.size());
    put_chunk(png, "IHDR", header(image, bits, COLOUR_TYPE_INDEXED));
    put_palette(png, *palette);
    put_chunk(png, "IDAT", compress(indexed_rows(image, *palette, bits)));
  } else {
    // Looked at only when there are too many colours for a palette; an opaque picture then saves a
    // byte a pixel.
    const bool with_alpha =
        std::any_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return alpha(p) != 0xFF; });
    put_chunk(png, "IHDR", header(image, BITS_PER_BYTE, with_alpha ? COLOUR_TYPE_RGBA : COLOUR_TYPE_RGB));
    put_chunk(png, "IDAT", compress(truecolour_rows(image, with_alpha)));
  }
  put_chunk(png, "IEND", {});
  return png;
}

bool write_png(const std::string& path, const Frame& frame, std::string& error) {
  RgbaImage image{frame.width, frame.height, frame.pixels};
  // Frame pixels are 0xRRGGBB with a top byte of 0, which would be encoded as fully transparent.
  // The change is made to a copy, and the caller's frame stays as it was.
  for (uint32_t& pixel : image.pixels) pixel |= OPAQUE_ALPHA;
  return write_bytes(path, encode_png(image), error);
}

// Here the alpha of the pixels is kept as given, unlike in the overload for a Frame.
bool write_png(const std::string& path, const RgbaImage& image, std::string& error) {
  return write_bytes(path, encode_png(image), error);
}

}  // namespace rebote
