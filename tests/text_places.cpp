// Test helper: prints every drawn text of every built-in language with the place it keeps, one JSON line
// each, for the fit test (tests/fit_test.py).
#include <iostream>
#include <string>
#include <string_view>

#include "data/data_list.h"
#include "texts/catalog.h"
#include "texts/texts.h"

namespace {

using namespace rebote;

// Escapes just the quote and the backslash and passes other bytes on as they are, UTF-8 sequences
// included: A"B comes out as "A\"B".
std::string json(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Indexed by the numeric value of TextScreen, so the order here must follow that enum.
constexpr std::string_view SCREEN_NAMES[] = {"menu",    "redefine", "instructions", "records",
                                             "victory", "game end", "play",         "window"};
constexpr std::string_view ALIGN_NAMES[] = {"left", "centre", "right", "none"};

void print(std::string_view language, std::string_view kind, TextScreen screen, const Place& place,
           std::string_view spanish, const std::string& text) {
  // The start column is worked out from the text before its conversion to UTF-8: in the display's
  // character set a character is one byte, while in UTF-8 Ñ would count as two.
  std::cout << "{\"language\":" << json(language) << ",\"kind\":" << json(kind)
            << ",\"screen\":" << json(SCREEN_NAMES[static_cast<int>(screen)]) << ",\"row\":" << place.row
            << ",\"column\":" << place.column << ",\"width\":" << place.width
            << ",\"align\":" << json(ALIGN_NAMES[static_cast<int>(place.align)])
            << ",\"start\":" << place.start_column(static_cast<int>(text.size())) << ",\"spanish\":" << json(spanish)
            << ",\"text\":" << json(utf8_text_of(text)) << "}\n";
}

}  // namespace

int main() {
  for (const std::string_view code : language_codes()) {
    // Dereferenced unchecked, so each code listed by language_codes() must have a catalog.
    const Catalog texts = *Catalog::of(code);
    for (const TextEntry& entry : TEXT_TABLE()) {
      if (entry.screen == TextScreen::Window || entry.place.align == Align::None) continue;
      print(code, "text", entry.screen, entry.place, entry.msgid, texts[entry.id]);
    }
    for (const ItemGroup& group : ITEM_GROUPS) {
      for (int i = group.first_item; i < group.first_item + group.count; ++i) {
        const std::string_view item = DATA_LIST()[static_cast<size_t>(i)];
        // The lookup takes the item's bytes as the data list holds them; just the printed Spanish
        // is converted.
        print(code, group.context, group.screen, group.place, utf8_text_of(item), texts.item(group.context, item));
      }
    }
  }
  // Flushing first makes a failed write show in the exit status.
  return std::cout.flush() ? 0 : 1;
}
