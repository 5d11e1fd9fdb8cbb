// Texts between the display's character set (code page 437) and UTF-8.
#include "texts/encoding.h"

#include <algorithm>

#include "platform/font.h"

namespace rebote {

namespace {

constexpr char UNKNOWN_CHARACTER = '?';

// The next code point of UTF-8 text from `at`, which moves past it; a malformed byte is taken as it is.
char32_t next_code_point(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t point = more == 3 ? lead & 0x07u : more == 2 ? lead & 0x0Fu : more == 1 ? lead & 0x1Fu : lead;
  for (; more > 0 && at < text.size(); --more) point = (point << 6) | (static_cast<unsigned char>(text[at++]) & 0x3Fu);
  return point;
}

void append_utf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

std::string cp437_text_of(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const char32_t point = next_code_point(text, at);
    if (point >= 0x20 && point < 0x7F) {
      out += static_cast<char>(point);
      continue;
    }
    const auto byte = std::find(CP437_UNICODE.begin() + 0x80, CP437_UNICODE.end(), point);
    out += byte == CP437_UNICODE.end() ? UNKNOWN_CHARACTER : static_cast<char>(byte - CP437_UNICODE.begin());
  }
  return out;
}

std::string utf8_text_of(std::string_view text) {
  std::string out;
  for (const char c : text) append_utf8(out, CP437_UNICODE[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace rebote
