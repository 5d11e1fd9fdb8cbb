// The PO files of po/ as the build tools read them.
#include "po_file.h"

#include <fstream>

namespace rebote_tools {

namespace {

// The text of a quoted PO string, its escapes undone.
std::string unquote(const std::string& line, size_t from, const std::string& where) {
  const size_t open = line.find('"', from);
  // Two characters past `open` are required so that the closing quote can't be the opening one: in
  // `msgid "` the quote is at 6 and the size is 7, below 8, so it throws.
  if (open == std::string::npos || line.size() < open + 2 || line.back() != '"')
    throw PoError{where + ": a quoted string is expected"};
  std::string out;
  for (size_t i = open + 1; i + 1 < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 2 < line.size()) {
      c = line[++i];
      switch (c) {
        case 'n': c = '\n'; break;
        case 't': c = '\t'; break;
        case '"':
        case '\\': break;
        default: throw PoError{where + ": unknown escape \\" + std::string(1, c)};
      }
    } else if (c == '"') {
      throw PoError{where + ": a quote inside a string is not escaped"};
    }
    out += c;
  }
  return out;
}

}  // namespace

std::vector<Message> read_po(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw PoError{path.string() + ": cannot be read"};
  std::vector<Message> messages;
  Message current;
  // Points at the member of `current` that continuation lines extend; null means no message has
  // begun, so repeated blank lines add nothing.
  std::string* field = nullptr;
  bool fuzzy_next = false;
  const auto finish = [&] {
    if (field != nullptr) messages.push_back(current);
    current = Message{};
    field = nullptr;
  };
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // With CRLF endings the leftover '\r' would hide blank lines and the closing quote that
    // `unquote` expects last.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path.string() + ":" + std::to_string(number);
    const auto starts = [&](const char* word) { return line.rfind(word, 0) == 0; };
    if (line.empty()) {
      finish();
    } else if (starts("#,")) {
      // The flag line comes before its msgid, so the mark is held here until that msgid takes it.
      fuzzy_next = fuzzy_next || line.find("fuzzy") != std::string::npos;
    } else if (starts("#")) {
      // a comment
    } else if (starts("msgctxt ")) {
      finish();
      current.context = unquote(line, 7, where);
      field = &current.context;
    } else if (starts("msgid ")) {
      // A msgid right after its msgctxt continues the same message; after a msgid or msgstr it
      // closes the previous one, even without a blank line between.
      if (field != nullptr && field != &current.context) finish();
      current.fuzzy = fuzzy_next;
      fuzzy_next = false;
      current.msgid = unquote(line, 5, where);
      field = &current.msgid;
    } else if (starts("msgstr ")) {
      if (field != &current.msgid) throw PoError{where + ": msgstr without msgid"};
      current.msgstr = unquote(line, 6, where);
      field = &current.msgstr;
    } else if (starts("\"")) {
      // Adjacent strings join with nothing between: `msgid ""`, then `"Hola "` and `"mundo"`,
      // gives `Hola mundo`.
      if (field == nullptr) throw PoError{where + ": a string outside a message"};
      *field += unquote(line, 0, where);
    } else if (starts("msgid_plural") || starts("msgstr[")) {
      throw PoError{where + ": plural forms are not used"};
    } else {
      throw PoError{where + ": not a PO line"};
    }
  }
  // The last message may end at the end of the file with no blank line to close it.
  finish();
  // The header (the empty msgid) says nothing the program needs.
  std::erase_if(messages, [](const Message& m) { return m.msgid.empty() && m.context.empty(); });
  return messages;
}

}  // namespace rebote_tools
