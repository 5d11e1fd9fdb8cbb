// The catalogs built in: lookups in Spanish and English, the display's character set, the language of a
// locale and of the environment, and how a run's plan chooses its language.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "session/options.h"
#include "session/session.h"
#include "texts/catalog.h"
#include "texts/texts.h"

namespace rebote {
namespace {

// Compares lookups with literal bytes: display texts in code page 437, where \xAD is ¡, and window
// texts in UTF-8. Later tests follow the choice of language from the environment variables to a
// locale, from the locale to a language code, and into the window and headless plans, where a
// language given as an option wins. LocaleVariables changes the environment of the whole process,
// so its destructor has to put it back before the next case.
TEST(Catalog, SpanishIsTheTextsAsWrittenInTheDisplaysCharacterSet) {
  const Catalog spanish;
  EXPECT_EQ(spanish.language(), "es");
  EXPECT_EQ(spanish[Text::MENU_PLAY], "1-JUGAR");
  EXPECT_EQ(spanish[Text::RESERVED_KEY], "\xAD\xAD\xADTECLA RESERVADA !!!. (ESC=FIN)");
  EXPECT_EQ(spanish[Text::LANGUAGE_NAME], "Español");  // a window text stays UTF-8
  EXPECT_EQ(spanish.item("key", "Espacio"), "Espacio");
  EXPECT_EQ(spanish.item("key", "\xA5"), "\xA5");  // Ñ, as the data list holds it
}

TEST(Catalog, EnglishTranslatesTextsAndItemsAndKeepsWhatHasNoTranslation) {
  const std::optional<Catalog> english = Catalog::of("en");
  // Stops the test here if the catalog is absent, since the lines below dereference it.
  ASSERT_TRUE(english);
  const Catalog spanish;  // each catalog is its own: two languages at once
  EXPECT_EQ((*english)[Text::MENU_PLAY], "1-PLAY");
  EXPECT_EQ(spanish[Text::MENU_PLAY], "1-JUGAR");
  EXPECT_EQ((*english)[Text::STATUS_LIVES], "LIVES:");
  EXPECT_EQ(english->item("key", "Espacio"), "Space");
  EXPECT_EQ(english->item("action", "IZQUIERDA"), "LEFT");
  EXPECT_EQ(english->item("key", "Q"), "Q");                 // a letter is the same in every language
  EXPECT_EQ(english->item("action", "Espacio"), "Espacio");  // the context counts
  EXPECT_EQ(english->item("instructions", ""), "");
  EXPECT_FALSE(Catalog::of("fr"));
  EXPECT_FALSE(Catalog::of(""));
  EXPECT_EQ(language_codes(), (std::vector<std::string_view>{"es", "en"}));
}

TEST(Catalog, EveryTemplateMessageIsTranslatedInEveryLanguage) {
  for (const BuiltCatalog& built : built_catalogs()) {
    // Compares counts alone: a missing translation shows as fewer entries than the template has,
    // without saying which one.
    EXPECT_EQ(built.entries.size(), catalog_template().size()) << built.code;
  }
}

TEST(Encoding, TextsGoBetweenUtf8AndCodePage437) {
  // Seven bytes of UTF-8 become four, one for each character on the display.
  EXPECT_EQ(cp437_text_of("¡Ñ Ç"), "\xAD\xA5 \x80");
  EXPECT_EQ(utf8_text_of("\xAD\xA5 \x80"), "¡Ñ Ç");
  EXPECT_EQ(cp437_text_of("€"), "?");  // not on the display
}

TEST(Places, TextsStartWhereTheirBoxSays) {
  const Place left{5, 4, 10, Align::Left};
  const Place centred{5, 1, 40, Align::Centre};
  const Place right{5, 22, 11, Align::Right};
  EXPECT_EQ(left.start_column(3), 4);
  EXPECT_EQ(centred.start_column(14), 14);
  // Centring halves the free space and rounds down: 40 - 19 = 21 leaves 10 on the left, so column
  // 1 + 10 = 11. With 14 characters it is 1 + 26 / 2 = 14.
  EXPECT_EQ(centred.start_column(19), 11);
  EXPECT_EQ(centred.start_column(40), 1);
  EXPECT_EQ(right.start_column(11), 22);
  // A right-aligned start is column + width - length, so an empty text gives 22 + 11 - 0 = 33, one
  // past the box's last column, 32.
  EXPECT_EQ(right.start_column(0), 33);
}

TEST(Languages, ALocaleGivesSpanishForEsAndEnglishOtherwise) {
  struct Case {
    const char* locale;
    std::string_view language;
  };
  // Every form a locale name takes: language, _territory, .codeset and @modifier, each part alone after the
  // language too.
  for (const Case& c : {Case{"es", "es"}, Case{"es_ES", "es"}, Case{"es_ES.UTF-8", "es"}, Case{"es.UTF-8", "es"},
                        Case{"es@euro", "es"}, Case{"es_ES.UTF-8@euro", "es"}, Case{"es_AR@euro", "es"},
                        Case{"en", "en"}, Case{"en_GB", "en"}, Case{"en_GB.UTF-8", "en"}, Case{"en@euro", "en"},
                        Case{"C", "en"}, Case{"C.UTF-8", "en"}, Case{"POSIX", "en"}, Case{"", "en"},
                        Case{"fr_FR.UTF-8", "en"}, Case{"esperanto", "en"}}) {
    EXPECT_EQ(language_of_locale(c.locale), c.language) << c.locale;
  }
}

// Sets the three locale variables for a test and puts back what was there.
class LocaleVariables {
 public:
  LocaleVariables(const char* all, const char* messages, const char* lang) {
    for (size_t i = 0; i < NAMES.size(); ++i) {
      const char* was = std::getenv(NAMES[i]);
      // Copied into a string because later setenv calls may invalidate getenv's pointer. An empty
      // optional means the variable was unset, which differs from set but empty.
      saved_[i] = was ? std::optional<std::string>(was) : std::nullopt;
    }
    set(0, all);
    set(1, messages);
    set(2, lang);
  }
  ~LocaleVariables() {
    for (size_t i = 0; i < NAMES.size(); ++i) set(i, saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  // The constructor's arguments and saved_ use these same indexes.
  static constexpr std::array<const char*, 3> NAMES = {"LC_ALL", "LC_MESSAGES", "LANG"};
  void set(size_t i, const char* value) {
    // A null value stands for "unset" and needs its own call, as setenv requires a string.
    if (value == nullptr) {
      unsetenv(NAMES[i]);
    } else {
      setenv(NAMES[i], value, 1);
    }
  }
  std::array<std::optional<std::string>, 3> saved_;
};

TEST(Languages, TheEnvironmentsLocaleIsTheFirstOfLcAllLcMessagesLangThatIsSet) {
  {
    // Named so that it lives until the block ends; an unnamed temporary would restore the
    // variables before the check below.
    const LocaleVariables set("en_US.UTF-8", "es_ES.UTF-8", "es_ES.UTF-8");
    EXPECT_EQ(environment_locale(), "en_US.UTF-8");
  }
  {
    const LocaleVariables set("", "es_MX.UTF-8", "en_US.UTF-8");  // an empty one is not set
    EXPECT_EQ(environment_locale(), "es_MX.UTF-8");
  }
  {
    const LocaleVariables set(nullptr, nullptr, "es_ES");
    EXPECT_EQ(environment_locale(), "es_ES");
  }
  {
    const LocaleVariables set(nullptr, nullptr, nullptr);
    EXPECT_EQ(environment_locale(), "");
  }
}

TEST(Languages, TheWindowTakesTheLocaleUnlessToldAndHeadlessIsSpanish) {
  const SavedDataFolders folders{"/cfg/rebote", "/data/rebote", {}};
  SessionOptions plain;
  EXPECT_EQ(window_plan(plain, "", folders, "en_GB.UTF-8").language, "en");
  EXPECT_EQ(window_plan(plain, "", folders, "es_ES.UTF-8").language, "es");
  EXPECT_EQ(window_plan(plain, "", folders, "").language, "en");
  // headless_plan is given no locale, so its default cannot vary with the machine the run is on.
  EXPECT_EQ(headless_plan(plain, "").language, "es");
  SessionOptions told;
  CommandLine line;
  // Both calls return an error message, and an empty one means success.
  ASSERT_EQ(parse_command_line({"--language", "en"}, line), "");
  ASSERT_EQ(apply_options(line, told), "");
  EXPECT_EQ(window_plan(told, "", folders, "es_ES.UTF-8").language, "en");
  EXPECT_EQ(headless_plan(told, "").language, "en");
  SessionOptions refused;
  CommandLine unknown;
  // Parsing accepts the unknown code; the refusal comes from apply_options, which knows the
  // languages.
  ASSERT_EQ(parse_command_line({"--language=fr"}, unknown), "");
  EXPECT_EQ(apply_options(unknown, refused), "--language takes one of es, en, not 'fr'");
}

}  // namespace
}  // namespace rebote
