// The reader of the built-in data list: one shared read position, texts and numbers.
#include "platform/data_reader.h"

#include <cstdint>

#include "platform/runtime_error.h"

namespace rebote {

namespace {

// Hands out the items of a fixed list in order and turns item texts into numbers. RESTORE_TO
// stores a position unchecked; READ_ITEM checks it, so a bad one shows up as a RuntimeError at the
// next read.
constexpr long DECIMAL_LIMIT = 2147483647L;  // larger decimal texts saturate

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void not_a_number(std::string_view text) {
  throw RuntimeError(ErrorNumber::NotANumber, ErrorPlace::ReadItem,
                     "data item \"" + std::string(text) + "\" is not a number");
}

}  // namespace

long data_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (text.size() - i >= 2 && text[i] == '&' && (text[i + 1] == 'H' || text[i + 1] == 'h')) {
    i += 2;
    // At least one digit must follow the prefix.
    if (i >= text.size() || hex_digit(text[i]) < 0) not_a_number(text);
    uint16_t value = 0;
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i) {
      // Keeps the low 16 bits: "&H12345" gives 0x2345, and "&HFFFF" returns as -1.
      value = static_cast<uint16_t>((value << 4) | hex_digit(text[i]));
    }
    return static_cast<int16_t>(value);
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') not_a_number(text);
  long value = 0;
  // Stops at the first non-digit and ignores the rest: "12A" reads as 12.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before multiplying, so a 32-bit long cannot overflow; once at the limit, value stays
    // there.
    value = value > (DECIMAL_LIMIT - 9) / 10 ? DECIMAL_LIMIT : value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

void DataReader::RESTORE_TO(int item) { position_ = item; }

std::string DataReader::READ_ITEM() {
  if (position_ < 0 || static_cast<size_t>(position_) >= items_.size()) {
    throw RuntimeError(ErrorNumber::OutOfData, ErrorPlace::ReadItem, "read past the end of the data list");
  }
  // Afterwards position() - 1 is the index of the item returned.
  return std::string(items_[static_cast<size_t>(position_++)]);
}

}  // namespace rebote
