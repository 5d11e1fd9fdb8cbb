// The game's built-in list of constant texts: keys, key names, instructions, pictures, tune.
#pragma once

#include <span>
#include <string_view>

#include "data/tune_items.h"

namespace rebote {

inline constexpr int DATA_LIST_ITEMS = 231;
inline constexpr int ITEM_DEFAULT_KEYS = 0;
inline constexpr int ITEM_ACTION_NAMES = 5;
inline constexpr int ITEM_KEY_NAMES = 10;  // the name of scan code k is item 9 + k
inline constexpr int ITEM_INSTRUCTIONS = 139;
inline constexpr int ITEM_OBJECT_PICTURES = 158;
inline constexpr int ITEM_TUNE = FIRST_TUNE_ITEM;  // the tune comes after the fixed items

std::span<const std::string_view> DATA_LIST();

}  // namespace rebote
