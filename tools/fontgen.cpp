// Build-time font converter: picks the code page 437 glyphs out of console-data's PSF fonts and writes them as C++.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/font.h"

namespace rebote {
namespace {

constexpr int GLYPH_ROWS = 8;
constexpr int GLYPH_COLUMNS = 8;
constexpr int CHARSET_BYTES = 256;
constexpr int LOWER_HALF_END = 128;  // bytes 0..127 come from the font with the CGA letter shapes

constexpr std::array<uint8_t, 2> PSF1_MAGIC = {0x36, 0x04};
constexpr uint8_t PSF1_MODE_512_GLYPHS = 0x01;
constexpr uint8_t PSF1_MODE_HAS_TABLE = 0x02;
constexpr size_t PSF1_HEADER_BYTES = 4;
constexpr uint16_t PSF1_TABLE_SEQUENCE = 0xFFFE;
constexpr uint16_t PSF1_TABLE_END = 0xFFFF;

constexpr std::array<uint8_t, 4> PSF2_MAGIC = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t PSF2_FLAG_HAS_TABLE = 0x01;
constexpr size_t PSF2_HEADER_BYTES = 32;
constexpr uint8_t PSF2_TABLE_SEQUENCE = 0xFE;
constexpr uint8_t PSF2_TABLE_END = 0xFF;

class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One console font: its glyphs and the single code points each glyph shows.
struct ConsoleFont {
  std::string name;
  std::vector<Glyph> glyphs;
  std::vector<std::vector<char32_t>> code_points;
};

// A place where a font's map says something else than the map file it borrows.
struct MapCorrection {
  int glyph;
  char32_t code_point;
};

// Where a font comes from and what describes its glyphs: its own Unicode table, or
// (for fonts that carry none) one of console-data's screen font maps, corrected where needed.
struct FontSource {
  std::string_view font;
  std::string_view map;  // empty: the font's own table
  std::span<const MapCorrection> corrections;
};

// Code page 865 shows ø, Ø and ¤ where code page 437 has ¢, ¥ and »; elsewhere both agree.
constexpr std::array<MapCorrection, 3> CP865_CHANGES = {{{0x9B, U'\u00F8'}, {0x9D, U'\u00D8'}, {0xAF, U'\u00A4'}}};

// alt-8x8 and cp865-8x8 carry no Unicode table; console-data describes them with these maps.
constexpr FontSource ALT_8X8 = {"alt-8x8", "alt.sfm.gz", {}};
constexpr FontSource CP865_8X8 = {"cp865-8x8", "cp437.sfm.gz", CP865_CHANGES};
constexpr FontSource CP857_8X8 = {"cp857-8x8", "", {}};  // same design, holds ¢ ¥ »

// Fonts tried in turn for one half of the character set, each limited to a range of its glyphs.
struct Candidate {
  int font_index;  // into the loaded fonts, in the order of FONT_SOURCES
  int first_glyph;
  int end_glyph;
};

constexpr std::array<FontSource, 3> FONT_SOURCES = {ALT_8X8, CP865_8X8, CP857_8X8};
constexpr std::array<Candidate, 2> LOWER_HALF_CANDIDATES = {{{0, 0, LOWER_HALF_END}, {1, 0, CHARSET_BYTES}}};
constexpr std::array<Candidate, 2> UPPER_HALF_CANDIDATES = {{{1, 0, CHARSET_BYTES}, {2, 0, CHARSET_BYTES}}};

std::vector<uint8_t> read_gzip_file(const std::filesystem::path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw FontError(path.string() + ": cannot open (is the console-data package installed?)");
  }
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 4096> chunk{};
  int count = 0;
  while ((count = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + count);
  }
  const bool failed = count < 0;
  gzclose(file);
  if (failed) {
    throw FontError(path.string() + ": cannot decompress");
  }
  return bytes;
}

uint32_t read_le32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

template <size_t N>
bool starts_with(std::span<const uint8_t> bytes, const std::array<uint8_t, N>& magic) {
  return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

void require_bytes(const std::string& name, std::span<const uint8_t> bytes, size_t needed) {
  if (bytes.size() < needed) {
    throw FontError(name + ": file is truncated");
  }
}

std::vector<Glyph> read_glyphs(const std::string& name, std::span<const uint8_t> bytes, size_t at, size_t count,
                               size_t glyph_bytes) {
  require_bytes(name, bytes, at + count * glyph_bytes);
  std::vector<Glyph> glyphs(count);
  for (size_t g = 0; g < count; ++g) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + g * glyph_bytes), GLYPH_ROWS, glyphs[g].begin());
  }
  return glyphs;
}

// PSF1 table: per glyph, 16-bit code points, then sequences after FFFEh, closed by FFFFh.
std::vector<std::vector<char32_t>> read_psf1_table(const std::string& name, std::span<const uint8_t> bytes, size_t at,
                                                   size_t count) {
  std::vector<std::vector<char32_t>> table(count);
  for (size_t g = 0; g < count; ++g) {
    bool in_sequence = false;
    for (;;) {
      require_bytes(name, bytes, at + 2);
      const uint16_t value = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
      at += 2;
      if (value == PSF1_TABLE_END) break;
      if (value == PSF1_TABLE_SEQUENCE) in_sequence = true;
      if (!in_sequence) table[g].push_back(value);
    }
  }
  return table;
}

size_t utf8_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

char32_t decode_utf8(std::span<const uint8_t> bytes, size_t at, size_t length) {
  constexpr std::array<uint8_t, 5> LEAD_MASKS = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = bytes[at] & LEAD_MASKS[length];
  for (size_t i = 1; i < length; ++i) value = value << 6 | (bytes[at + i] & 0x3F);
  return value;
}

// PSF2 table: per glyph, UTF-8 code points, then sequences after FEh, closed by FFh.
std::vector<std::vector<char32_t>> read_psf2_table(const std::string& name, std::span<const uint8_t> bytes, size_t at,
                                                   size_t count) {
  std::vector<std::vector<char32_t>> table(count);
  for (size_t g = 0; g < count; ++g) {
    bool in_sequence = false;
    for (;;) {
      require_bytes(name, bytes, at + 1);
      const uint8_t lead = bytes[at];
      if (lead == PSF2_TABLE_END) {
        ++at;
        break;
      }
      if (lead == PSF2_TABLE_SEQUENCE) {
        in_sequence = true;
        ++at;
        continue;
      }
      const size_t length = utf8_length(lead);
      require_bytes(name, bytes, at + length);
      if (!in_sequence) table[g].push_back(decode_utf8(bytes, at, length));
      at += length;
    }
  }
  return table;
}

void require_8x8(const std::string& name, uint32_t width, uint32_t height) {
  if (width != GLYPH_COLUMNS || height != GLYPH_ROWS) {
    throw FontError(name + ": glyphs are " + std::to_string(width) + "x" + std::to_string(height) +
                    ", an 8x8 font is needed");
  }
}

ConsoleFont parse_psf1(const std::string& name, std::span<const uint8_t> bytes) {
  require_bytes(name, bytes, PSF1_HEADER_BYTES);
  const uint8_t mode = bytes[2];
  const uint32_t height = bytes[3];
  require_8x8(name, GLYPH_COLUMNS, height);
  const size_t count = (mode & PSF1_MODE_512_GLYPHS) != 0 ? 512 : 256;
  ConsoleFont font{name, read_glyphs(name, bytes, PSF1_HEADER_BYTES, count, height), {}};
  if ((mode & PSF1_MODE_HAS_TABLE) != 0) {
    font.code_points = read_psf1_table(name, bytes, PSF1_HEADER_BYTES + count * height, count);
  }
  return font;
}

ConsoleFont parse_psf2(const std::string& name, std::span<const uint8_t> bytes) {
  require_bytes(name, bytes, PSF2_HEADER_BYTES);
  const uint32_t header_bytes = read_le32(bytes, 8);
  const uint32_t flags = read_le32(bytes, 12);
  const uint32_t count = read_le32(bytes, 16);
  const uint32_t glyph_bytes = read_le32(bytes, 20);
  require_8x8(name, read_le32(bytes, 28), read_le32(bytes, 24));
  ConsoleFont font{name, read_glyphs(name, bytes, header_bytes, count, glyph_bytes), {}};
  if ((flags & PSF2_FLAG_HAS_TABLE) != 0) {
    font.code_points = read_psf2_table(name, bytes, header_bytes + size_t{count} * glyph_bytes, count);
  }
  return font;
}

ConsoleFont parse_psf(const std::string& name, std::span<const uint8_t> bytes) {
  if (starts_with(bytes, PSF1_MAGIC)) return parse_psf1(name, bytes);
  if (starts_with(bytes, PSF2_MAGIC)) return parse_psf2(name, bytes);
  throw FontError(name + ": not a PSF font");
}

uint32_t parse_number(const std::string& name, int line, const std::string& text, std::string_view prefix) {
  if (text.rfind(prefix, 0) != 0 || text.size() == prefix.size()) {
    throw FontError(name + ":" + std::to_string(line) + ": expected a number starting with " + std::string(prefix));
  }
  const std::string digits = text.substr(prefix.size());
  if (digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    throw FontError(name + ":" + std::to_string(line) + ": bad number '" + text + "'");
  }
  return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
}

// console-data screen font map: lines "0xNN U+XXXX [U+YYYY ...]", '#' starts a comment.
std::vector<std::vector<char32_t>> parse_screen_font_map(const std::string& name, const std::string& text,
                                                         size_t glyph_count) {
  std::vector<std::vector<char32_t>> table(glyph_count);
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word;
    if (!(words >> word)) continue;
    const uint32_t glyph = parse_number(name, number, word, "0x");
    if (glyph >= glyph_count) {
      throw FontError(name + ":" + std::to_string(number) + ": glyph " + word + " beyond the font");
    }
    while (words >> word) table[glyph].push_back(parse_number(name, number, word, "U+"));
  }
  return table;
}

std::vector<std::vector<char32_t>> load_map(const std::filesystem::path& maps_dir, const FontSource& source,
                                            size_t glyph_count) {
  const std::filesystem::path path = maps_dir / source.map;
  const std::vector<uint8_t> bytes = read_gzip_file(path);
  std::vector<std::vector<char32_t>> table =
      parse_screen_font_map(path.string(), std::string(bytes.begin(), bytes.end()), glyph_count);
  for (const MapCorrection& correction : source.corrections) {
    table[static_cast<size_t>(correction.glyph)] = {correction.code_point};
  }
  return table;
}

ConsoleFont load_font(const std::filesystem::path& fonts_dir, const std::filesystem::path& maps_dir,
                      const FontSource& source) {
  const std::filesystem::path path = fonts_dir / (std::string(source.font) + ".psf.gz");
  ConsoleFont font = parse_psf(path.string(), read_gzip_file(path));
  font.name = source.font;
  if (!source.map.empty()) {
    font.code_points = load_map(maps_dir, source, font.glyphs.size());
  } else if (font.code_points.empty()) {
    throw FontError(path.string() + ": the font has no Unicode table");
  }
  return font;
}

bool lists(const ConsoleFont& font, int glyph, char32_t code_point) {
  const std::vector<char32_t>& points = font.code_points[static_cast<size_t>(glyph)];
  return std::find(points.begin(), points.end(), code_point) != points.end();
}

bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
}

// The character a glyph stands for: the first one its table names that is not a control code.
// Later entries may be mere look-alikes (console-data lists '|' for the yen sign, 'A' for 'À').
std::optional<char32_t> own_character(const ConsoleFont& font, int glyph) {
  for (const char32_t code_point : font.code_points[static_cast<size_t>(glyph)]) {
    if (!is_control(code_point)) return code_point;
  }
  return std::nullopt;
}

// The glyph of a font in [first, end) for the code point: the one at `preferred` if its table
// names the code point at all, otherwise the first glyph that is that very character.
std::optional<int> find_glyph(const ConsoleFont& font, int first, int end, int preferred, char32_t code_point) {
  const int limit = std::min(end, static_cast<int>(font.glyphs.size()));
  if (preferred >= first && preferred < limit && lists(font, preferred, code_point)) return preferred;
  for (int glyph = first; glyph < limit; ++glyph) {
    if (own_character(font, glyph) == code_point) return glyph;
  }
  return std::nullopt;
}

// Which font and glyph a byte of the character set is taken from.
struct GlyphChoice {
  int font_index = 0;
  int glyph = 0;
};

std::string hex(uint32_t value, int digits) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%0*X", digits, static_cast<unsigned>(value));
  return text.data();
}

GlyphChoice choose_glyph(const std::vector<ConsoleFont>& fonts, int byte) {
  const char32_t code_point = CP437_UNICODE[static_cast<size_t>(byte)];
  const std::span<const Candidate> candidates =
      byte < LOWER_HALF_END ? std::span<const Candidate>(LOWER_HALF_CANDIDATES) : UPPER_HALF_CANDIDATES;
  std::string tried;
  for (const Candidate& candidate : candidates) {
    const ConsoleFont& font = fonts[static_cast<size_t>(candidate.font_index)];
    if (const auto glyph = find_glyph(font, candidate.first_glyph, candidate.end_glyph, byte, code_point)) {
      return {candidate.font_index, *glyph};
    }
    tried += (tried.empty() ? "" : ", ") + font.name;
  }
  throw FontError("byte " + hex(static_cast<uint32_t>(byte), 2) + "h should show U+" + hex(code_point, 4) +
                  ", but no glyph of " + tried + " is that character by its Unicode table");
}

std::string glyph_line(const ConsoleFont& font, int byte, int glyph) {
  std::string line = "    {{";
  for (int row = 0; row < GLYPH_ROWS; ++row) {
    line += (row == 0 ? "0x" : ", 0x") + hex(font.glyphs[static_cast<size_t>(glyph)][static_cast<size_t>(row)], 2);
  }
  line += "}},  // " + hex(static_cast<uint32_t>(byte), 2) + " U+" +
          hex(CP437_UNICODE[static_cast<size_t>(byte)], 4) + " " + font.name + "[" +
          hex(static_cast<uint32_t>(glyph), 2) + "]\n";
  return line;
}

std::string generate_source(const std::vector<ConsoleFont>& fonts) {
  std::string text =
      "// The 8x8 glyphs of code page 437, generated by rebote_fontgen from console-data's fonts; do not edit.\n"
      "#include \"platform/font.h\"\n\nnamespace rebote {\n\n"
      "// Each entry: byte, the code point it shows, and the font glyph it was taken from.\n"
      "const std::array<Glyph, 256> CP437_GLYPHS = {{\n";
  for (int byte = 0; byte < CHARSET_BYTES; ++byte) {
    const GlyphChoice choice = choose_glyph(fonts, byte);
    text += glyph_line(fonts[static_cast<size_t>(choice.font_index)], byte, choice.glyph);
  }
  text += "}};\n\n}  // namespace rebote\n";
  return text;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) throw FontError(path.string() + ": cannot write");
}

int run(const std::filesystem::path& fonts_dir, const std::filesystem::path& maps_dir,
        const std::filesystem::path& output) {
  std::vector<ConsoleFont> fonts;
  for (const FontSource& source : FONT_SOURCES) fonts.push_back(load_font(fonts_dir, maps_dir, source));
  write_text(output, generate_source(fonts));
  return 0;
}

}  // namespace
}  // namespace rebote

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: rebote_fontgen FONTS_DIR MAPS_DIR OUTPUT.cpp\n";
    return 2;
  }
  try {
    return rebote::run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::cerr << "rebote_fontgen: error: " << error.what() << '\n';
    return 1;
  }
}
