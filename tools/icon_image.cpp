// The program's icon: its text picture, and that picture drawn at any size over a transparent background.
#include "tools/icon_image.h"

#include <array>
#include <cstdint>

namespace rebote {

namespace {

constexpr std::array<uint32_t, 4> ICON_PALETTE = {0xFF000000, 0xFF55FFFF, 0xFFFF5555, 0xFFFFFFFF};
constexpr uint32_t TRANSPARENT = 0x00000000;
constexpr char COMMENT_MARK = '#';
constexpr char TRANSPARENT_MARK = '.';

uint32_t colour_of(char mark) { return mark == TRANSPARENT_MARK ? TRANSPARENT : ICON_PALETTE[mark - '0']; }

bool is_mark(char c) { return c == TRANSPARENT_MARK || (c >= '0' && c <= '3'); }

// How much of source pixel `source` (each `size` units long) destination pixel
// `target` (each `picture` units long) covers, in those units.
int64_t overlap(int target, int source, int size, int picture) {
  const int64_t begin = std::max<int64_t>(int64_t{target} * picture, int64_t{source} * size);
  const int64_t end = std::min<int64_t>(int64_t{target + 1} * picture, int64_t{source + 1} * size);
  return std::max<int64_t>(0, end - begin);
}

// Sums of the covered source pixels, their colour weighted by their opacity.
struct Coverage {
  int64_t alpha = 0;
  std::array<int64_t, 3> channels{};  // red, green, blue times alpha

  void add(uint32_t argb, int64_t weight) {
    const int64_t a = (argb >> 24) * weight;
    alpha += a;
    for (int c = 0; c < 3; ++c) channels[static_cast<size_t>(c)] += ((argb >> (16 - 8 * c)) & 0xFF) * a;
  }

  uint32_t colour(int64_t area) const {
    if (alpha == 0) return TRANSPARENT;
    uint32_t argb = static_cast<uint32_t>((alpha + area / 2) / area) << 24;
    for (int c = 0; c < 3; ++c) {
      argb |= static_cast<uint32_t>((channels[static_cast<size_t>(c)] + alpha / 2) / alpha) << (16 - 8 * c);
    }
    return argb;
  }
};

}  // namespace

std::optional<IconPicture> read_icon_picture(std::istream& in, std::string& error) {
  IconPicture picture;
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == COMMENT_MARK) continue;
    for (const char c : line) {
      if (!is_mark(c)) {
        error = "line " + std::to_string(line_number) + ": '" + std::string(1, c) + "' is not one of . 0 1 2 3";
        return std::nullopt;
      }
    }
    picture.rows.push_back(line);
  }
  if (picture.rows.empty()) {
    error = "no picture";
    return std::nullopt;
  }
  for (const std::string& row : picture.rows) {
    if (row.size() != picture.rows.size()) {
      error = "not square: " + std::to_string(picture.rows.size()) + " rows, one of " + std::to_string(row.size()) +
              " pixels";
      return std::nullopt;
    }
  }
  return picture;
}

RgbaImage draw_icon(const IconPicture& picture, int size) {
  const int source = static_cast<int>(picture.rows.size());
  const int64_t area = int64_t{source} * source;
  RgbaImage image{size, size, std::vector<uint32_t>(static_cast<size_t>(size) * static_cast<size_t>(size))};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Coverage coverage;
      // Only the source pixels from the one under the corner to the one under the far corner can overlap.
      for (int sy = y * source / size; sy <= std::min(source - 1, ((y + 1) * source) / size); ++sy) {
        for (int sx = x * source / size; sx <= std::min(source - 1, ((x + 1) * source) / size); ++sx) {
          const int64_t weight = overlap(x, sx, size, source) * overlap(y, sy, size, source);
          if (weight != 0)
            coverage.add(colour_of(picture.rows[static_cast<size_t>(sy)][static_cast<size_t>(sx)]), weight);
        }
      }
      image.pixels[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)] = coverage.colour(area);
    }
  }
  return image;
}

}  // namespace rebote
