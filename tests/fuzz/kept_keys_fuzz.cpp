// Fuzz target: arbitrary bytes read as the kept keys file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "session/saved_data.h"

namespace rebote {
namespace {

// Passes the raw input to parse_keys and aborts if the keys it returns break a rule; input it
// rejects is fine as long as keys_replaceable rejects it too.
constexpr int ESC_SCAN = 1;
constexpr int MAX_SCAN = 127;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_kept_keys: %s\n", what.c_str());
  std::abort();
}

void run_case(std::string_view text) {
  const std::optional<ControlKeyScans> keys = parse_keys(text);
  if (keys_replaceable(std::string(text)) != keys.has_value()) fault("a save would replace what it cannot read");
  if (!keys) return;
  for (size_t i = 0; i < keys->size(); ++i) {
    if ((*keys)[i] <= ESC_SCAN || (*keys)[i] > MAX_SCAN) fault("a key outside 2..127 or Esc");
    // Comparing with earlier keys only still meets every pair once.
    for (size_t j = 0; j < i; ++j) {
      if ((*keys)[i] == (*keys)[j]) fault("two actions on one key");
    }
  }
  // Both sides are optionals, so written text that fails to parse also counts as a mismatch.
  if (parse_keys(keys_text(*keys)) != keys) fault("the keys written read back otherwise");
}

}  // namespace
}  // namespace rebote

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rebote::run_case(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
