// The board's command line: values taken in both forms, every refusal with its reason, and the help and the
// manual written from the same table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_options.h"

namespace rebote::board {
namespace {

// Runs the board's option parser over argument lists and checks both of its results: the text it
// returns, empty when the line is accepted and the refusal otherwise, and the options it fills in
// place. Each line is parsed into a fresh BoardOptions, so defaults show wherever it says nothing.
// The last test walks the option table itself, so an option added there must also appear in the
// help and the manual.
std::string parsed(const std::vector<std::string_view>& args, BoardOptions& options) {
  return parse_board_options(args, options);
}

TEST(BoardOptions, TakesValuesInBothFormsAndKeepsDefaultsOtherwise) {
  BoardOptions options;
  // Zero is a real value for the port, the queue and the rate limit, so it must be stored and not
  // taken for an option left out.
  ASSERT_EQ(parsed({"--db=postgresql://u@127.0.0.1:5/b", "--port", "0", "--listen", "::1", "--verifiers=3",
                    "--queue", "0", "--deadline", "5", "--rate-limit=0", "--site", "web"},
                   options),
            "");
  EXPECT_EQ(options.db, "postgresql://u@127.0.0.1:5/b");
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.listen, "::1");
  EXPECT_EQ(options.verifiers, 3);
  EXPECT_EQ(options.queue, 0);
  EXPECT_EQ(options.deadline_seconds, 5);
  EXPECT_EQ(options.rate_limit, 0);
  EXPECT_EQ(options.site, "web");
  EXPECT_FALSE(options.help);

  BoardOptions defaults;
  ASSERT_EQ(parsed({}, defaults), "");
  EXPECT_EQ(defaults.port, DEFAULT_PORT);
  EXPECT_EQ(defaults.listen, "127.0.0.1");
  EXPECT_EQ(defaults.rate_limit, DEFAULT_RATE_LIMIT);
  EXPECT_TRUE(defaults.db.empty());
}

TEST(BoardOptions, RefusesWithTheReason) {
  // Numbers sit just outside their range: 65536 for a port, 0 where the least is 1. 8O ends in a
  // letter. An empty --port= is refused by its range, while a last --port is refused for the
  // missing value.
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } cases[] = {
      {{"--port", "65536"}, "--port takes a whole number from 0 to 65535"},
      {{"--port=8O"}, "--port takes a whole number from 0 to 65535"},
      {{"--port="}, "--port takes a whole number from 0 to 65535"},
      {{"--verifiers", "0"}, "--verifiers takes a whole number from 1 to 1024"},
      {{"--queue", "-1"}, "--queue takes a whole number from 0 to 100000"},
      {{"--deadline", "0"}, "--deadline takes a whole number from 1 to 3600"},
      {{"--rate-limit", "1.5"}, "--rate-limit takes a whole number from 0 to 1000000"},
      {{"--db="}, "--db takes a file or a postgresql:// URL"},
      {{"--port"}, "--port needs a value (N)"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--por", "1"}, "unknown option '--por'"},
      {{"-p", "1"}, "unexpected argument '-p'"},
      {{"board.sqlite"}, "unexpected argument 'board.sqlite'"},
      {{"--", "x"}, "unexpected argument 'x'"},
      {{"--help=yes"}, "--help takes no value"},
  };
  for (const auto& c : cases) {
    BoardOptions options;
    EXPECT_EQ(parsed(c.args, options), c.error) << c.args.front();
  }
}

TEST(BoardOptions, HelpAndManualNameEveryOptionOfTheTable) {
  BoardOptions options;
  ASSERT_EQ(parsed({"--port", "1", "-h"}, options), "");
  EXPECT_TRUE(options.help);
  const std::string help = board_help_text();
  const std::string manual = board_manual_options();
  for (const BoardOptionEntry& entry : board_option_table()) {
    const std::string name = std::string(entry.name);
    // A switch is sought by its name alone, an option with a value together with its placeholder,
    // as in --port N.
    EXPECT_NE(help.find("  --" + name + (entry.is_switch() ? "" : " " + std::string(entry.value_name))),
              std::string::npos)
        << name;
    std::string escaped;
    // The manual writes a hyphen as \-, so rate-limit is sought as \-\-rate\-limit.
    for (const char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find("\\-\\-" + escaped), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace rebote::board
