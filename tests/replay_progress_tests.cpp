// A replay still being played, played as far as its keys have come: where its game stands and what it scored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "replay/replay_file.h"
#include "replay/replay_progress.h"
#include "replay/replay_verifier.h"

namespace rebote {
namespace {

constexpr ControlKeyScans DEFAULT_SCANS = {75, 77, 57, 59};

std::string fixture_replay(const std::string& name) {
  std::ifstream file(std::filesystem::path(REBOTE_SOURCE_DIR) / "tests" / "replays" / name);
  std::ostringstream keys;
  keys << file.rdbuf();
  return replay_header_text(DEFAULT_SCANS, RecordTable{}) + keys.str();
}

// The game's data, read once for every case.
const GameData& game_data() {
  static const GameData data = [] {
    std::string error;
    auto loaded = GameData::load({REBOTE_BUILD_DIR}, error);
    if (!loaded) throw std::runtime_error(error);
    return std::move(*loaded);
  }();
  return data;
}

ReplayProgress replay_progress(std::string_view text, uint64_t until) {
  return rebote::replay_progress(text, until, game_data());
}

TEST(ReplayProgress, FollowsAGameFromTheMenuToItsNameAsTheVerifierSeesIt) {
  const std::string replay = fixture_replay("unassisted_game.keys");
  const VerifyResult whole = verify_replay(replay, game_data());
  ASSERT_TRUE(whole.valid()) << whole.reason;
  ASSERT_GT(whole.score, 0);

  const ReplayProgress menu = replay_progress(replay, 100);
  EXPECT_TRUE(menu.readable);
  EXPECT_FALSE(menu.in_game);
  EXPECT_EQ(menu.score, 0);

  const ReplayProgress midway = replay_progress(replay, 130 + whole.game_ticks / 2);
  EXPECT_TRUE(midway.in_game);
  EXPECT_FALSE(midway.game_over);
  EXPECT_LE(midway.score, whole.score);
  EXPECT_EQ(midway.name, "");

  const ReplayProgress done = replay_progress(replay, UINT64_MAX);
  EXPECT_TRUE(done.game_over);
  EXPECT_EQ(done.score, whole.score);
  EXPECT_EQ(done.name, whole.name);

  // The keys as far as they have come play to the same as the whole replay up to that tick.
  const uint64_t mid = 130 + whole.game_ticks / 2;
  std::istringstream lines(replay);
  std::string cut;
  for (std::string line; std::getline(lines, line) && (line[0] == '#' || std::stoull(line) < mid);) cut += line + "\n";
  EXPECT_EQ(replay_progress(cut, mid).score, midway.score);
}

TEST(ReplayProgress, TellsATextItCannotPlay) {
  for (const std::string text : {"", "no head\n", "# replay-format 1\n# game-version 0.1.0\nx tap 1\n"})
    EXPECT_FALSE(replay_progress(text, 1000).readable) << text;
}

}  // namespace
}  // namespace rebote
