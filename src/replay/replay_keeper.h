// The window's finished games kept as replays in the data folder: the last ones and every one that made a record.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rebote {

inline constexpr std::size_t KEPT_REPLAYS = 20;  // the most recent games kept, besides those that made a record
inline constexpr std::string_view REPLAYS_FOLDER_NAME = "replays";

// The name of a kept replay: "YYYYMMDD-HHMMSS-SCORE.replay", with "-record" before the dot for a game that made
// a record.
std::string replay_file_name(const std::tm& when, int score, bool made_record);

// Of the names in a replays folder, those to remove so that the `keep` most recent kept replays and every record
// remain; names that are not kept replays are never among them.
std::vector<std::string> replays_to_remove(std::vector<std::string> names, std::size_t keep = KEPT_REPLAYS);

// Writes `text` as a new file in `folder` (made if need be) under `name`, or under "NAME-2", "NAME-3"... when
// that is taken: never over a file that is there, and complete or not at all. Returns the path, or an empty one
// with `error` saying why.
std::filesystem::path save_new_file(const std::filesystem::path& folder, const std::string& name, std::string_view text,
                                    std::string& error);

// Keeps one finished game's replay in `folder` and removes the kept replays past the last KEPT_REPLAYS; returns
// the path written, or an empty one with `error` saying why.
std::filesystem::path keep_replay(const std::filesystem::path& folder, std::string_view text, int score,
                                  bool made_record, const std::tm& when, std::string& error);

}  // namespace rebote
