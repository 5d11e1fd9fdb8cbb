// Writes rebote's manual options, settings keys and script key names from the options table into the page
// between its marks, or with --check says whether the page is up to date.
#include <string_view>
#include <vector>

#include "manual_page.h"
#include "media/script.h"
#include "session/options.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> keys = rebote::script_key_names();
  return rebote::renew_manual_page(argc, argv, "rebote_manual", rebote::manual_options(keys));
}
