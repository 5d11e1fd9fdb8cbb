// The catalogs built into the program from the PO files at build time (the generated source defines them).
#pragma once

#include <span>
#include <string_view>

namespace rebote {

// One message: its context and Spanish text, and the translation (UTF-8 all three).
struct CatalogEntry {
  std::string_view context;
  std::string_view msgid;
  std::string_view msgstr;
};

// A language's catalog, its entries sorted by context and then Spanish text.
struct BuiltCatalog {
  std::string_view code;  // the PO file's name: "en"
  std::span<const CatalogEntry> entries;
};

std::span<const BuiltCatalog> built_catalogs();
// The template's messages (msgstr empty), sorted as the catalogs are.
std::span<const CatalogEntry> catalog_template();

}  // namespace rebote
