// Every text the program draws or shows, by name: its Spanish words, where it stands and how wide it may be.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "data/data_list.h"

namespace rebote {

// The texts that are not items of the data list. The window's notices are UTF-8, all others are drawn.
enum class Text {
  MENU_PLAY,
  MENU_REDEFINE,
  MENU_INSTRUCTIONS,
  MENU_RECORDS,
  MENU_QUIT,
  REDEFINE_TITLE,
  RESERVED_KEY,
  INSTRUCTIONS_TITLE,
  RECORDS_TITLE,
  PRAISE,
  CLIMBED,
  CHEER,
  FINAL_SCORE,
  NEW_RECORD,
  NAME_PROMPT,
  STATUS_LIVES,
  STATUS_PHASE,
  STATUS_SCORE,
  TITLE_WORDS,
  WINDOW_SCREENSHOT_SAVED,
  WINDOW_NO_SCREENSHOT,
  WINDOW_WATCHING,
  WINDOW_HALF_SPEED,
  WINDOW_PAUSED,
  WINDOW_PLAYING,
  WINDOW_SOUND_OFF,
  WINDOW_SOUND_ON,
  WINDOW_GAME_KEPT,
  WINDOW_WATCH_END,
  WINDOW_POINTS,
  WINDOW_BOARD_TOOK,
  WINDOW_BOARD_RANK,
  WINDOW_BOARD_LIVE,
  WINDOW_BOARD_REFUSED,
  WINDOW_BOARD_NO_ANSWER,
  LANGUAGE_NAME,
};
inline constexpr size_t TEXT_COUNT = static_cast<size_t>(Text::LANGUAGE_NAME) + 1;

// How a text sits in its box.
enum class Align { Left, Centre, Right, None };

// The box a text keeps on the 40-column screen: row, first column and width (1-based); a text never runs
// past it, a centred one is centred in it, a right-aligned one ends at its last column.
struct Place {
  int row = 0;  // 0: the row varies (an entry of a list)
  int column = 1;
  int width = 40;
  Align align = Align::None;
  int last_column() const { return column + width - 1; }
  // The column a text of `length` characters starts at.
  int start_column(int length) const;
};

// What a screen of the program shows, for the fit check.
enum class TextScreen { Menu, Redefine, Instructions, Records, Victory, GameEnd, Play, Window };

struct TextEntry {
  Text id;
  std::string_view context;  // the PO file's msgctxt
  std::string_view msgid;    // the Spanish text, UTF-8
  TextScreen screen;
  Place place;
};

std::span<const TextEntry> TEXT_TABLE();
const TextEntry& text_entry(Text id);

// The groups of the data list that are translated item by item, and where their items stand.
struct ItemGroup {
  std::string_view context;
  int first_item;
  int count;
  TextScreen screen;
  Place place;
};
// The action names follow their count; the key names run from scan code 1 up to the instructions.
inline constexpr ItemGroup ACTION_NAMES_GROUP = {
    "action", ITEM_ACTION_NAMES + 1, 4, TextScreen::Redefine, {0, 8, 13, Align::Left}};
inline constexpr ItemGroup KEY_NAMES_GROUP = {
    "key", ITEM_KEY_NAMES, ITEM_INSTRUCTIONS - ITEM_KEY_NAMES, TextScreen::Redefine, {0, 22, 11, Align::Right}};
inline constexpr ItemGroup INSTRUCTION_LINES_GROUP = {
    "instructions", ITEM_INSTRUCTIONS, 18, TextScreen::Instructions, {0, 1, 40, Align::Centre}};
inline constexpr std::array<ItemGroup, 3> ITEM_GROUPS = {ACTION_NAMES_GROUP, KEY_NAMES_GROUP, INSTRUCTION_LINES_GROUP};

// Whether an item of a group is a word for translators: key names of one letter, digit or sign are the same
// in every language, and so is an empty line.
bool is_translated_item(const ItemGroup& group, std::string_view item);

}  // namespace rebote
