// Looking texts up in the built-in catalogs, and the display's character set.
#include "texts/catalog.h"

#include <algorithm>
#include <tuple>

namespace rebote {

namespace {

// Builds a language's texts once, by looking up each entry of the text table, and translates
// data-list items on request. A text without a translation falls back to its Spanish original.
// Drawn texts are converted to code page 437, while window notices stay in UTF-8.
constexpr std::string_view ENGLISH = "en";

bool drawn(Text id) {
  const TextScreen screen = text_entry(id).screen;
  return screen != TextScreen::Window;
}

}  // namespace

Catalog::Catalog() : Catalog(nullptr) {}

Catalog::Catalog(const BuiltCatalog* built) : built_(built), code_(built ? built->code : SOURCE_LANGUAGE) {
  for (const TextEntry& entry : TEXT_TABLE()) {
    const std::string_view text = translated(entry.context, entry.msgid);
    texts_[static_cast<size_t>(entry.id)] = drawn(entry.id) ? cp437_text_of(text) : std::string(text);
  }
}

std::optional<Catalog> Catalog::of(std::string_view code) {
  if (code == SOURCE_LANGUAGE) return Catalog();
  for (const BuiltCatalog& built : built_catalogs()) {
    // The new catalog keeps this address, so the built-in entries must outlive it.
    if (built.code == code) return Catalog(&built);
  }
  return std::nullopt;
}

std::string_view Catalog::translated(std::string_view context, std::string_view msgid) const {
  if (built_ == nullptr) return msgid;
  const auto key = [](const CatalogEntry& e) { return std::tie(e.context, e.msgid); };
  const CatalogEntry wanted{context, msgid, {}};
  // The binary search relies on the entries being sorted by context and then msgid, the same order
  // as key().
  const auto found = std::lower_bound(built_->entries.begin(), built_->entries.end(), wanted,
                                      [&](const CatalogEntry& a, const CatalogEntry& b) { return key(a) < key(b); });
  if (found == built_->entries.end() || key(*found) != key(wanted) || found->msgstr.empty()) return msgid;
  return found->msgstr;
}

std::string Catalog::item(std::string_view context, std::string_view item) const {
  if (built_ == nullptr) return std::string(item);
  // The result of translated() may point into the temporary UTF-8 string, so it is converted
  // within the same expression.
  return cp437_text_of(translated(context, utf8_text_of(item)));
}

std::vector<std::string_view> language_codes() {
  std::vector<std::string_view> codes = {SOURCE_LANGUAGE};
  for (const BuiltCatalog& built : built_catalogs()) codes.push_back(built.code);
  return codes;
}

std::string_view language_of_locale(std::string_view locale) {
  // "en_GB.UTF-8" is cut to "en"; "C" has no separator, stays whole, matches no code and gives
  // English.
  const std::string_view name = locale.substr(0, locale.find_first_of("_.@"));
  for (const std::string_view code : language_codes()) {
    if (name == code) return code;
  }
  return ENGLISH;
}

}  // namespace rebote
