// Texts between the display's character set (code page 437) and UTF-8.
#include "texts/encoding.h"

#include <algorithm>
#include <optional>

#include "platform/font.h"
#include "platform/utf8.h"

namespace rebote {

namespace {

// Converts in both directions through one table, CP437_UNICODE, whose index is the display's byte
// and whose value is the Unicode character.
constexpr char UNKNOWN_CHARACTER = '?';

}  // namespace

std::string cp437_text_of(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const std::optional<char32_t> decoded = next_utf8(text, at);
    if (!decoded) {
      out += UNKNOWN_CHARACTER;  // a broken byte
      ++at;
      continue;
    }
    const char32_t point = *decoded;
    if (point >= 0x20 && point < 0x7F) {
      out += static_cast<char>(point);
      continue;
    }
    // The search covers just the upper half, so "ñ" becomes A4h, while control characters that are
    // not found there become "?".
    const auto byte = std::find(CP437_UNICODE.begin() + 0x80, CP437_UNICODE.end(), point);
    out += byte == CP437_UNICODE.end() ? UNKNOWN_CHARACTER : static_cast<char>(byte - CP437_UNICODE.begin());
  }
  return out;
}

std::string utf8_text_of(std::string_view text) {
  std::string out;
  // The cast keeps bytes from 80h up from becoming negative indexes where char is signed.
  for (const char c : text) append_utf8(out, CP437_UNICODE[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace rebote
