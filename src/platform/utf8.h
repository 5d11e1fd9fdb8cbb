// UTF-8, the encoding of the texts around the program (screen text, scripts, typed text): one character put into
// a text and one taken out of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rebote {

// Appends character `c` (below U+10000, as every character of the PC's set is) to `out`.
void append_utf8(std::string& out, char32_t c);

// The character at text[at], moving `at` past it; nullopt, with `at` left, for a broken or cut-off one.
std::optional<char32_t> next_utf8(std::string_view text, size_t& at);

}  // namespace rebote
