// Build-time tool: reads the PO template and the PO files and writes the catalogs the program has built in.
//
// usage: rebote_po_table cpp OUT.cpp TEMPLATE.pot LANG.po...   (the C++ tables of texts/built_catalogs.h)
//        rebote_po_table js OUT.js TEMPLATE.pot LANG.po...     (the page's texts, msgctxt "page")
// A message that a PO file translates but the template lacks, a plural form or a malformed line stops the
// build with the file and line; fuzzy or untranslated messages are left out (the Spanish shows instead).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// One entry of a PO file. The context stays empty without a msgctxt line, and an empty msgstr
// means untranslated.
struct Message {
  std::string context;
  std::string msgid;
  std::string msgstr;
  bool fuzzy = false;
};

using Key = std::pair<std::string, std::string>;

// Carries the finished message, with the path in front. It does not derive from std::exception, so
// main has to catch it by this type.
struct PoError {
  std::string what;
};

// The text of a quoted PO string, its escapes undone.
std::string unquote(const std::string& line, size_t from, const std::string& where) {
  // The search starts at from, behind the keyword. The size test makes sure the closing quote is
  // not the opening one again: a line with a single quote fails here.
  const size_t open = line.find('"', from);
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

std::vector<Message> read_po(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw PoError{path.string() + ": cannot be read"};
  std::vector<Message> messages;
  Message current;
  // Points to the part of current that was read last, so that continuation lines are added to it;
  // null outside a message. It stays valid because finish resets current in place.
  std::string* field = nullptr;
  // Flags stand before the message they mark. Kept in current, they would be wiped by the finish
  // that a following msgctxt or msgid line calls, so they wait here for the next msgid.
  bool fuzzy_next = false;
  // Closes the message being read, if there is one. The null test makes repeated empty lines
  // harmless.
  const auto finish = [&] {
    if (field != nullptr) messages.push_back(current);
    current = Message{};
    field = nullptr;
  };
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path.string() + ":" + std::to_string(number);
    const auto starts = [&](const char* word) { return line.rfind(word, 0) == 0; };
    if (line.empty()) {
      finish();
    } else if (starts("#,")) {
      // This test must come before the one for a plain '#', which would take flag lines for
      // comments.
      fuzzy_next = fuzzy_next || line.find("fuzzy") != std::string::npos;
    } else if (starts("#")) {
      // a comment
    } else if (starts("msgctxt ")) {
      finish();
      current.context = unquote(line, 7, where);
      field = &current.context;
    } else if (starts("msgid ")) {
      // A msgid right after its msgctxt belongs to the same message; after anything else it starts
      // a new one, even with no empty line between.
      if (field != nullptr && field != &current.context) finish();
      current.fuzzy = fuzzy_next;
      fuzzy_next = false;
      current.msgid = unquote(line, 5, where);
      field = &current.msgid;
    } else if (starts("msgstr ")) {
      // Continuation lines leave field alone, so a msgid over several lines still passes.
      if (field != &current.msgid) throw PoError{where + ": msgstr without msgid"};
      current.msgstr = unquote(line, 6, where);
      field = &current.msgstr;
    } else if (starts("\"")) {
      if (field == nullptr) throw PoError{where + ": a string outside a message"};
      *field += unquote(line, 0, where);
    } else if (starts("msgid_plural") || starts("msgstr[")) {
      // The tests above include the space after the keyword, so msgid_plural and msgstr[0] do not
      // match them and get this clearer message.
      throw PoError{where + ": plural forms are not used"};
    } else {
      throw PoError{where + ": not a PO line"};
    }
  }
  // The last message may have no empty line after it.
  finish();
  // The header (the empty msgid) says nothing the program needs.
  std::erase_if(messages, [](const Message& m) { return m.msgid.empty() && m.context.empty(); });
  return messages;
}

// A C++ string literal with every byte outside printable ASCII as an octal escape.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Plain char may be signed, and a negative value would spoil both the comparisons and the
    // shifts.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Always three digits, the most an octal escape can take, so a digit that follows in the
      // text is not drawn into it. Byte 0xC3 becomes \303 and a newline \012.
      const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                             static_cast<char>('0' + (byte & 7)), 0};
      out += digits;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

struct Language {
  std::string code;
  std::map<Key, std::string> translations;
};

// The code is the file name without its suffix, de for de.po. Since cpp_tables makes it part of
// the name CATALOG_de, it must fit into a C++ identifier there.
Language read_language(const std::filesystem::path& path, const std::map<Key, std::string>& known) {
  Language language{path.stem().string(), {}};
  for (const Message& m : read_po(path)) {
    const Key key{m.context, m.msgid};
    // Checked before the fuzzy and empty tests, so a stray message stops the build even if it
    // would be left out.
    if (!known.contains(key)) {
      throw PoError{path.string() + ": \"" + m.msgid + "\" (" + m.context + ") is not in the template"};
    }
    if (!m.fuzzy && !m.msgstr.empty()) language.translations[key] = m.msgstr;
  }
  return language;
}

// The maps are sorted by context, then msgid, so the order of messages in the PO files does not
// change the output.
std::string cpp_tables(const std::map<Key, std::string>& known, const std::vector<Language>& languages) {
  std::ostringstream out;
  out << "// Generated by rebote_po_table from po/: the catalogs built into the program.\n"
         "#include \"texts/built_catalogs.h\"\n\n#include <array>\n\nnamespace rebote {\n\nnamespace {\n\n";
  out << "constexpr CatalogEntry TEMPLATE[] = {\n";
  for (const auto& [key, unused] : known)
    out << "    {" << literal(key.first) << ", " << literal(key.second) << ", \"\"},\n";
  out << "};\n\n";
  for (const Language& language : languages) {
    out << "constexpr CatalogEntry CATALOG_" << language.code << "[] = {\n";
    for (const auto& [key, text] : language.translations) {
      out << "    {" << literal(key.first) << ", " << literal(key.second) << ", " << literal(text) << "},\n";
    }
    // C++ has no arrays of size zero, so a language without translations gets one entry of empty
    // strings.
    if (language.translations.empty()) out << "    {\"\", \"\", \"\"},\n";
    out << "};\n\n";
  }
  out << "constexpr std::array<BuiltCatalog, " << languages.size() << "> CATALOGS = {{\n";
  for (const Language& language : languages) {
    out << "    {" << literal(language.code) << ", CATALOG_" << language.code << "},\n";
  }
  out << "}};\n\n}  // namespace\n\n"
         "std::span<const BuiltCatalog> built_catalogs() { return CATALOGS; }\n"
         "std::span<const CatalogEntry> catalog_template() { return TEMPLATE; }\n\n}  // namespace rebote\n";
  return out.str();
}

// A JSON string (the page's texts are UTF-8 as they stand).
std::string json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

constexpr std::string_view PAGE_CONTEXT = "page";

std::string js_tables(const std::map<Key, std::string>& known, const std::vector<Language>& languages) {
  std::ostringstream out;
  out << "// Generated by rebote_po_table from po/: the page's texts by language, the Spanish as the keys.\n"
         "window.REBOTE_CATALOGS = {\n";
  // A language's own name is its translation of "Español" in the context "language"; if that is
  // fuzzy or missing, the code serves instead.
  const auto language_name = [](const Language& l) {
    const auto found = l.translations.find({"language", "Español"});
    return found == l.translations.end() ? l.code : found->second;
  };
  // Spanish needs no texts, as the keys themselves are the Spanish.
  out << "  \"es\": {\"name\": \"Español\", \"texts\": {}},\n";
  for (const Language& language : languages) {
    out << "  " << json(language.code) << ": {\"name\": " << json(language_name(language)) << ", \"texts\": {\n";
    for (const auto& [key, text] : language.translations) {
      if (key.first == PAGE_CONTEXT) out << "    " << json(key.second) << ": " << json(text) << ",\n";
    }
    out << "  }},\n";
  }
  out << "};\n";
  (void)known;
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3 || (args[0] != "cpp" && args[0] != "js")) {
    std::cerr << "usage: rebote_po_table cpp|js OUT TEMPLATE.pot LANG.po...\n";
    return 2;
  }
  try {
    std::map<Key, std::string> known;
    // Only the template's keys count; any msgstr in it is dropped.
    for (const Message& m : read_po(args[2])) known[{m.context, m.msgid}] = {};
    std::vector<Language> languages;
    for (size_t i = 3; i < args.size(); ++i) languages.push_back(read_language(args[i], known));
    const std::string text = args[0] == "cpp" ? cpp_tables(known, languages) : js_tables(known, languages);
    // Opened only once all input is read and the text is complete, so a fault in a PO file leaves
    // the old output in place.
    std::ofstream out(args[1], std::ios::binary);
    out << text;
    // Closing writes out the buffer, so the test below also sees late write errors.
    out.close();
    if (!out) {
      std::cerr << "rebote_po_table: " << args[1] << " cannot be written\n";
      return 1;
    }
  } catch (const PoError& error) {
    std::cerr << "rebote_po_table: " << error.what << "\n";
    return 1;
  }
  return 0;
}
