// The 8x8 glyphs of the PC character set (code page 437) and the Unicode form of each byte.
#pragma once

#include <array>
#include <cstdint>

namespace rebote {

// Row 0 first; bit 7 of a row is its leftmost pixel.
using Glyph = std::array<uint8_t, 8>;

// Generated at build time from the system's packaged console fonts.
extern const std::array<Glyph, 256> CP437_GLYPHS;

// The Unicode code point that each byte of code page 437 shows.
extern const std::array<char32_t, 256> CP437_UNICODE;

}  // namespace rebote
