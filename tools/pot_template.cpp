// Maintainer's tool: writes the PO template (po/rebote.pot) from the program's table of texts and the
// translated groups of its data list, or checks that the template holds exactly those messages.
//
// usage: rebote_pot OUT.pot          writes the template
//        rebote_pot --check FILE.pot  status 1, with the differences, when FILE.pot is out of date
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "data/data_list.h"
#include "texts/catalog.h"
#include "texts/texts.h"

namespace {

using rebote::Align;

struct Message {
  std::string note;  // what the translator is told: the place the text keeps
};
using Key = std::pair<std::string, std::string>;

std::string place_note(const rebote::Place& place) {
  if (place.align == Align::None) return {};
  const char* how = place.align == Align::Centre  ? "centred in"
                    : place.align == Align::Right ? "right-aligned in"
                                                  : "in";
  std::ostringstream note;
  note << "At most " << place.width << " characters (" << how << " columns " << place.column << "-"
       << place.last_column() << (place.row > 0 ? " of row " + std::to_string(place.row) : std::string()) << ").";
  return note.str();
}

std::map<Key, Message> program_messages() {
  std::map<Key, Message> messages;
  for (const rebote::TextEntry& entry : rebote::TEXT_TABLE()) {
    messages[{std::string(entry.context), std::string(entry.msgid)}] = {place_note(entry.place)};
  }
  const auto list = rebote::DATA_LIST();
  for (const rebote::ItemGroup& group : rebote::ITEM_GROUPS) {
    for (int i = group.first_item; i < group.first_item + group.count; ++i) {
      const std::string_view item = list[static_cast<size_t>(i)];
      if (!rebote::is_translated_item(group, item)) continue;
      messages[{std::string(group.context), rebote::utf8_text_of(item)}] = {place_note(group.place)};
    }
  }
  return messages;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string template_text(const std::map<Key, Message>& messages) {
  std::ostringstream out;
  out << "# Rebote's texts, in the Spanish they are written in. Written by rebote_pot; do not edit by hand.\n"
         "msgid \"\"\nmsgstr \"\"\n"
         "\"Project-Id-Version: rebote\\n\"\n\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
         "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
         "\"Language: \\n\"\n\"MIME-Version: 1.0\\n\"\n"
         "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n";
  for (const auto& [key, message] : messages) {
    out << "\n";
    if (!message.note.empty()) out << "#. " << message.note << "\n";
    out << "msgctxt " << quoted(key.first) << "\nmsgid " << quoted(key.second) << "\nmsgstr \"\"\n";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string wanted = template_text(program_messages());
  if (argc == 3 && std::string(argv[1]) == "--check") {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream have;
    have << in.rdbuf();
    if (in && have.str() == wanted) return 0;
    std::cerr << "rebote_pot: " << argv[2] << " is not the template of the program's texts; renew it with "
              << "rebote_pot " << argv[2] << "\n";
    return 1;
  }
  if (argc != 2) {
    std::cerr << "usage: rebote_pot OUT.pot | rebote_pot --check FILE.pot\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << wanted;
  out.close();
  if (!out) {
    std::cerr << "rebote_pot: " << argv[1] << " cannot be written\n";
    return 1;
  }
  return 0;
}
