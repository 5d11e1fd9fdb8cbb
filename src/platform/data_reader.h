// The reader of the built-in data list: one shared read position, texts and numbers.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace rebote {

// A text read as a number: "&H" hexadecimal taken as a signed 16-bit value,
// otherwise a decimal integer with an optional sign.
long data_number(std::string_view text);

class DataReader {
 public:
  explicit DataReader(std::span<const std::string_view> items) : items_(items) {}

  void RESTORE_TO(int item);
  std::string READ_ITEM();
  long READ_NUMBER() { return data_number(READ_ITEM()); }

  int position() const { return position_; }
  std::span<const std::string_view> items() const { return items_; }

 private:
  std::span<const std::string_view> items_;
  int position_ = 0;
};

}  // namespace rebote
