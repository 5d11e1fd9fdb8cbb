// What the window keeps between runs (in the XDG base folders of media/user_folders.h): the kept control keys,
// the last choices, and the careful writing of those files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/safe_save.h"
#include "game/control_keys.h"
#include "media/user_folders.h"

namespace rebote {

inline constexpr int KEPT_KEY_COUNT = CONTROL_KEY_COUNT;  // left, right, jump, pause

inline constexpr std::string_view SETTINGS_FILE_NAME = "rebote.conf";
inline constexpr std::string_view RECORDS_FILE_NAME = "records";
inline constexpr std::string_view KEYS_FILE_NAME = "keys";
inline constexpr std::string_view WINDOW_STATE_FILE_NAME = "window";

// What the player last chose in the window, kept for the next start in the settings' own "key = value" lines.
std::string window_state_text(bool fullscreen, bool muted);

// Replaces `path` with `text` whole or not at all, making its folder if needed: a symlink's target is written,
// only a regular file is replaced and it keeps its mode and owner (a new one is the user's alone); false with
// `error` saying the file and the reason.
// `rules` say how long it waits for another run's lock and what it may replace (by default: anything the save
// may replace, after waiting up to LOCK_WAIT_SECONDS).
bool write_file_whole(const std::filesystem::path& path, std::string_view text, std::string& error,
                      const SaveRules& rules = {patience_for(LOCK_WAIT_SECONDS), {}});

// Reads a whole regular file; nullopt when it does not exist; false-like `error` when it cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::string& error);

// The kept control keys: one line "NAME SCAN" for each of IZQUIERDA, DERECHA, SALTO and PAUSA.
std::string keys_text(const ControlKeyScans& scans);
// nullopt when `text` is not such a file (four different keys, none of them Esc).
std::optional<ControlKeyScans> parse_keys(std::string_view text);
// Whether a save of the kept keys may replace what the file holds now: nothing, or four control keys.
bool keys_replaceable(const std::optional<std::string>& now);

}  // namespace rebote
