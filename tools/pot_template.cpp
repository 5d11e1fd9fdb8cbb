// Maintainer's tool: writes the PO template (po/rebote.pot) from the program's table of texts and the
// translated groups of its data list, or checks that the template holds exactly those messages.
//
// usage: rebote_pot [--page-texts PAGE.pot] OUT.pot          writes the template
//        rebote_pot [--page-texts PAGE.pot] --check FILE.pot  status 1 when FILE.pot is out of date
// PAGE.pot holds the page's texts, the Spanish literals of its page_text('...') calls as xgettext finds them
// (the build makes it: page-texts.pot); they take the context "page". The build's target rebote_pot_renew
// writes po/rebote.pot.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/data_list.h"
#include "po_file.h"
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

constexpr const char* PAGE_CONTEXT = "page";

// The page's texts: the messages xgettext found in its modules' page_text('...') calls.
void add_page_messages(const std::filesystem::path& path, std::map<Key, Message>& messages) {
  for (const rebote_tools::Message& found : rebote_tools::read_po(path)) {
    messages[{PAGE_CONTEXT, found.msgid}] = {"The browser page's own text."};
  }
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
         "# Words: FASE (and PANTALLA where the instructions and the help say it) is one of the six levels the\n"
         "# ball climbs; give it one word everywhere, the status line, the instructions, the end screens, the\n"
         "# page's help and its World table alike (English: phase, as the manual and rebote --verify say).\n"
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
  std::vector<std::string> args(argv + 1, argv + argc);
  std::map<Key, Message> messages = program_messages();
  if (args.size() >= 2 && args[0] == "--page-texts") {
    try {
      add_page_messages(args[1], messages);
    } catch (const rebote_tools::PoError& error) {
      std::cerr << "rebote_pot: " << error.what << "\n";
      return 1;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  const bool check = args.size() == 2 && args[0] == "--check";
  if (args.size() != 1 && !check) {
    std::cerr << "usage: rebote_pot [--page-texts PAGE.pot] OUT.pot | rebote_pot [--page-texts PAGE.pot] --check FILE.pot\n";
    return 2;
  }
  const std::string wanted = template_text(messages);
  const std::string& path = args.back();
  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream have;
    have << in.rdbuf();
    if (in && have.str() == wanted) return 0;
    std::cerr << "rebote_pot: " << path << " is not the template of the program's and the page's texts; renew it "
              << "with cmake --build BUILD --target rebote_pot_renew\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out << wanted;
  out.close();
  if (!out) {
    std::cerr << "rebote_pot: " << path << " cannot be written\n";
    return 1;
  }
  return 0;
}
