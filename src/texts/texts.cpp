// The table of every text the program shows: its Spanish words and its place on the screen.
#include "texts/texts.h"

#include <algorithm>
#include <stdexcept>

namespace rebote {

namespace {

// Keeps a compile-time table that ties each Text id to its translation context, Spanish words,
// screen and box, and answers lookups in it. The enum value doubles as the row index, so
// text_entry reads a row without searching, and a static_assert stops the build when the two
// orders differ. Place::start_column turns a box and a text length into the column where drawing
// starts. Items of the data list are not in the table; is_translated_item judges them by their
// group.
constexpr int MENU_COLUMN = 6;
constexpr int MENU_WIDTH = 22;  // up to the title picture that slides in from the right
constexpr int SCREEN_COLUMNS = 40;

// The box runs from column 6 to column 27 (6 + 22 - 1), so a longer translation would reach into
// the picture.
constexpr Place menu_line(int row) { return {row, MENU_COLUMN, MENU_WIDTH, Align::Left}; }
constexpr Place centred_line(int row) { return {row, 1, SCREEN_COLUMNS, Align::Centre}; }

using S = TextScreen;

// Rows must stand in the order of enum Text. An empty {} leaves the default Place with
// Align::None, for which start_column gives column 1 whatever the length.
constexpr std::array<TextEntry, TEXT_COUNT> TABLE = {{
    {Text::MENU_PLAY, "menu", "1-JUGAR", S::Menu, menu_line(13)},
    {Text::MENU_REDEFINE, "menu", "2-REDEFINIR", S::Menu, menu_line(15)},
    {Text::MENU_INSTRUCTIONS, "menu", "3-INSTRUCCIONES", S::Menu, menu_line(17)},
    {Text::MENU_RECORDS, "menu", "4-RECORDS", S::Menu, menu_line(19)},
    {Text::MENU_QUIT, "menu", "5-TERMINAR", S::Menu, menu_line(21)},
    {Text::REDEFINE_TITLE, "redefine", "REDEFINIR TECLADO", S::Redefine, {7, 8, 25, Align::Centre}},
    {Text::RESERVED_KEY, "redefine", "¡¡¡TECLA RESERVADA !!!. (ESC=FIN)", S::Redefine, {24, 4, 35, Align::Left}},
    {Text::INSTRUCTIONS_TITLE, "instructions title", "INSTRUCCIONES", S::Instructions, {1, 12, 15, Align::Centre}},
    {Text::RECORDS_TITLE, "records", "TABLA DE RECORDS", S::Records, {6, 12, 18, Align::Centre}},
    {Text::PRAISE, "victory", "ERES MAGNIFICO", S::Victory, centred_line(8)},
    {Text::CLIMBED, "victory", "HAS LOGRADO ESCALAR LAS 6 FASES", S::Victory, centred_line(10)},
    {Text::CHEER, "victory", "!!! ENHORABUENA !!!", S::Victory, centred_line(20)},
    {Text::FINAL_SCORE, "game end", "PUNTOS:", S::GameEnd, {12, 14, 16, Align::Left}},
    {Text::NEW_RECORD, "game end", "!!! NUEVO RECORD !!!", S::GameEnd, centred_line(14)},
    {Text::NAME_PROMPT, "game end", "INTRODUCE TU NOMBRE:", S::GameEnd, {16, 5, 21, Align::Left}},
    {Text::STATUS_LIVES, "status", "VIDAS:", S::Play, {1, 2, 9, Align::Left}},
    {Text::STATUS_PHASE, "status", "FASE:", S::Play, {1, 15, 9, Align::Left}},
    {Text::STATUS_SCORE, "status", "PUNTOS:", S::Play, {1, 27, 7, Align::Left}},
    {Text::TITLE_WORDS, "picture", "SALTA Y SUBE", S::Menu, {}},
    {Text::WINDOW_SCREENSHOT_SAVED, "window", "captura guardada como", S::Window, {}},
    {Text::WINDOW_NO_SCREENSHOT, "window", "sin captura", S::Window, {}},
    {Text::WINDOW_WATCHING, "window", "viendo a", S::Window, {}},
    {Text::WINDOW_HALF_SPEED, "window", "media velocidad", S::Window, {}},
    {Text::WINDOW_PAUSED, "window", "en pausa", S::Window, {}},
    {Text::WINDOW_PLAYING, "window", "jugando", S::Window, {}},
    {Text::WINDOW_SOUND_OFF, "window", "sin sonido (Alt+M)", S::Window, {}},
    {Text::WINDOW_SOUND_ON, "window", "con sonido", S::Window, {}},
    {Text::WINDOW_GAME_KEPT, "window", "partida guardada como", S::Window, {}},
    {Text::WINDOW_WATCH_END, "window", "fin de la repetición: Inicio la ve otra vez, Esc termina", S::Window, {}},
    {Text::WINDOW_POINTS, "window", "puntos", S::Window, {}},
    {Text::WINDOW_BOARD_TOOK, "window", "la tabla mundial aceptó la partida", S::Window, {}},
    {Text::WINDOW_BOARD_RANK, "window", "puesto", S::Window, {}},
    {Text::WINDOW_BOARD_LIVE, "window", "jugada en directo", S::Window, {}},
    {Text::WINDOW_BOARD_REFUSED, "window", "la tabla mundial rechazó la partida", S::Window, {}},
    {Text::WINDOW_BOARD_NO_ANSWER, "window", "la tabla mundial no respondió", S::Window, {}},
    {Text::LANGUAGE_NAME, "language", "Español", S::Window, {}},
}};

// Catches a forgotten row too: the array is then filled up with zeroed entries, whose id 0 is
// MENU_PLAY and does not match their index.
constexpr bool table_in_order() {
  for (size_t i = 0; i < TABLE.size(); ++i) {
    if (static_cast<size_t>(TABLE[i].id) != i) return false;
  }
  return true;
}
static_assert(table_in_order(), "the text table is out of order");

}  // namespace

int Place::start_column(int length) const {
  switch (align) {
    // 19 characters in a 40-column box from column 1 start at 1 + 21 / 2 = 11, the odd blank
    // falling on the right. A text longer than its box starts at the first column.
    case Align::Centre: return column + std::max(0, width - length) / 2;
    // In a box from column 22, 11 wide, the last column is 32, so 5 characters start at 28.
    // Nothing is clamped here: length must not exceed width for the text to stay inside.
    case Align::Right: return last_column() + 1 - length;
    case Align::Left:
    case Align::None: break;
  }
  return column;
}

std::span<const TextEntry> TEXT_TABLE() { return TABLE; }

// The index is not checked, so id must be one of the enumerators. The reference stays valid for
// the whole run.
const TextEntry& text_entry(Text id) { return TABLE[static_cast<size_t>(id)]; }

bool is_translated_item(const ItemGroup& group, std::string_view item) {
  if (item.empty()) return false;
  if (group.context != KEY_NAMES_GROUP.context) return true;
  // Two ASCII letters make a word: "ESC" counts, "F1" does not. Bytes of accented letters are not
  // counted.
  return std::count_if(item.begin(), item.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }) >= 2;
}

}  // namespace rebote
