// Texts between the display's character set (code page 437) and UTF-8, the catalogs' encoding.
#pragma once

#include <string>
#include <string_view>

namespace rebote {

// A character the display lacks becomes "?".
std::string cp437_text_of(std::string_view text);
std::string utf8_text_of(std::string_view text);

}  // namespace rebote
