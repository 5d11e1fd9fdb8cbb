// Texts as JSON strings that are printable ASCII whatever they hold.
#include "replay/json_text.h"

#include <optional>

#include "platform/utf8.h"

namespace rebote {

namespace {

constexpr std::string_view JSON_HEX = "0123456789abcdef";
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

void append_escape(std::string& out, uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(JSON_HEX[(unit >> shift) & 0xF]);
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const std::optional<char32_t> decoded = next_utf8(text, at);
    if (!decoded) ++at;  // a broken byte stands for U+FFFD
    const char32_t c = decoded.value_or(REPLACEMENT_CHARACTER);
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
