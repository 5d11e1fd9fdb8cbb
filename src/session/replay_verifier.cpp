// The replay verifier: plays one recorded game in virtual time, within hard limits, and tells what it scored.
#include "session/replay_verifier.h"

namespace rebote {

VerifyResult verify_replay(std::string_view replay_text, const VerifyLimits& limits) {
  (void)replay_text;
  (void)limits;
  VerifyResult result;
  result.reason = "not built yet";
  return result;
}

std::string verify_result_json(const VerifyResult& result) {
  return std::string("{\"valid\":") + (result.valid ? "true" : "false") + "}";
}

}  // namespace rebote
