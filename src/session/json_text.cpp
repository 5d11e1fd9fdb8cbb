// Texts as JSON strings that are printable ASCII whatever they hold.
#include "session/json_text.h"

namespace rebote {

namespace {

// Decodes the text one code point at a time and writes each as itself, as a backslash pair or as
// escapes of four hex digits.
constexpr std::string_view JSON_HEX = "0123456789abcdef";
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The next code point of UTF-8 `text` from `at` (a byte that starts none stands for U+FFFD), moving `at` on.
char32_t next_code_point(std::string_view text, size_t& at) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at++);
  if (lead < 0x80) return lead;
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0 || at + static_cast<size_t>(more) > text.size()) return REPLACEMENT_CHARACTER;
  char32_t value = lead & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    if ((byte(at) & 0xC0) != 0x80) return REPLACEMENT_CHARACTER;
    value = value << 6 | (byte(at++) & 0x3F);
  }
  return value;
}

void append_escape(std::string& out, uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(JSON_HEX[(unit >> shift) & 0xF]);
}

// A JSON string in printable ASCII: quotes, backslashes, control characters and everything past ASCII escaped.
}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const char32_t c = next_code_point(text, at);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c > 0xFFFF) {
      const char32_t offset = c - 0x10000;
      append_escape(out, 0xD800 + (offset >> 10));
      append_escape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      append_escape(out, c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace rebote
