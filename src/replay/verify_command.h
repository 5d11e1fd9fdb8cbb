// rebote --verify FILE...: every replay played by the verifier, one JSON line each.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "replay/replay_verifier.h"

namespace rebote {

// The replay at `path` into `text`, when it is a regular file: read whole, or up to one byte past `max_bytes`
// when it is larger; false with `error` saying why not.
bool read_replay_file(const std::filesystem::path& path, std::size_t max_bytes, std::string& text, std::string& error);

// The verifier's result for the replay at `path`, and its JSON line with the file's name first.
VerifyResult verify_file(const std::string& path, const GameData& data, const VerifyLimits& limits = {});
// The same, reading the data files as the game finds them first.
VerifyResult verify_file(const std::string& path, const VerifyLimits& limits = {});
std::string verify_file_json(const std::string& path, const VerifyResult& result);

// Answers --verify: one line for each file on `out`. Returns 0 when all are valid, 1 when one is not (or the
// lines could not be written).
int verify_command(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err);

}  // namespace rebote
