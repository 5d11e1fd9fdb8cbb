// Input quoted for a message: control and non-ASCII bytes escaped, long texts cut short; text for a manual page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rebote {

// The most characters of input a message shows before it cuts it with "…".
inline constexpr size_t QUOTED_TEXT_MAX_CHARS = 80;

// `input` between single quotes, safe to print on any terminal: bytes outside
// printable ASCII become \xNN, a backslash becomes \\, and past
// QUOTED_TEXT_MAX_CHARS shown characters the rest is left out for "…".
std::string safe_quote(std::string_view input);

// A file name for a message: as it stands when it is all printable ASCII (however long), otherwise quoted as
// safe_quote does, so that no name can put control bytes on the terminal.
std::string safe_name(std::string_view name);

// Text for a roff page: dashes and backslashes escaped.
std::string roff(std::string_view text);

}  // namespace rebote
