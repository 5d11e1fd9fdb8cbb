// The texts of one language, looked up once from the built-in catalogs: what every screen and notice shows.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "texts/built_catalogs.h"
#include "texts/encoding.h"
#include "texts/texts.h"

namespace rebote {

inline constexpr std::string_view SOURCE_LANGUAGE = "es";  // the Spanish the texts are written in

class Catalog {
 public:
  // Spanish.
  Catalog();
  // The catalog of a language by its code ("es", "en"), or nothing when none is built in.
  static std::optional<Catalog> of(std::string_view code);

  std::string_view language() const { return code_; }
  // A drawn text in the display's character set (code page 437); a window notice in UTF-8.
  const std::string& operator[](Text id) const { return texts_[static_cast<size_t>(id)]; }
  // An item of a translated group of the data list, in and out in code page 437.
  std::string item(std::string_view context, std::string_view item) const;

 private:
  explicit Catalog(const BuiltCatalog* built);
  std::string_view translated(std::string_view context, std::string_view msgid) const;

  const BuiltCatalog* built_ = nullptr;  // nullptr: Spanish
  std::string_view code_ = SOURCE_LANGUAGE;
  std::array<std::string, TEXT_COUNT> texts_;
};

// The codes of the languages built in, Spanish first.
std::vector<std::string_view> language_codes();
// The language of a locale name ("en_GB.UTF-8", "es_ES", "C"): Spanish for es*, a built-in language by its
// first letters, English otherwise.
std::string_view language_of_locale(std::string_view locale);

}  // namespace rebote
