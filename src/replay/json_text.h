// Texts as JSON strings that are printable ASCII whatever they hold.
#pragma once

#include <string>
#include <string_view>

namespace rebote {

// `text` (UTF-8) as a quoted JSON string: quotes, backslashes, control characters and everything past ASCII
// escaped as \uXXXX, so that it shows as text wherever it is put; a byte that is not UTF-8 stands for U+FFFD.
std::string json_string(std::string_view text);

}  // namespace rebote
