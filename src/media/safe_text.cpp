// Input quoted for a message: control and non-ASCII bytes escaped, long texts cut short; text for a manual page.
#include "media/safe_text.h"

namespace rebote {

namespace {

constexpr char FIRST_PRINTABLE = ' ';
constexpr char LAST_PRINTABLE = '~';
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // "…" in UTF-8
constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";

// How one byte of input is shown.
std::string shown(char c) {
  if (c == '\\') return "\\\\";
  if (c >= FIRST_PRINTABLE && c <= LAST_PRINTABLE) return std::string(1, c);
  const auto byte = static_cast<unsigned char>(c);
  return std::string{'\\', 'x', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xF]};
}

}  // namespace

std::string safe_quote(std::string_view input) {
  std::string out = "'";
  size_t chars = 0;
  for (const char c : input) {
    const std::string piece = shown(c);
    if (chars + piece.size() > QUOTED_TEXT_MAX_CHARS) {
      out += ELLIPSIS;
      break;
    }
    out += piece;
    chars += piece.size();
  }
  return out + "'";
}

std::string safe_name(std::string_view name) {
  for (const char c : name) {
    if (c < FIRST_PRINTABLE || c > LAST_PRINTABLE) return safe_quote(name);
  }
  return std::string(name);
}

std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '-' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace rebote
