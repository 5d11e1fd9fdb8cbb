// A manual page's part between its marks written from an options table, or with --check the word whether the
// page is up to date: the one main of the manual tools.
#pragma once

#include <string>

namespace rebote {

// Runs a manual tool: `tool [--check] PAGE`, with `generated` the text between the marks. Returns the exit
// status.
int renew_manual_page(int argc, char** argv, const std::string& tool, const std::string& generated);

}  // namespace rebote
