// A run that plays the game of the day: every game starts from the day's random state and its replay names it,
// and a game in play is told about once a second as its replay so far, each a beginning of the replay it ends as.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "headless_run.h"
#include "host/headless/headless_host.h"
#include "platform/machine.h"
#include "replay/replay_verifier.h"
#include "session/session.h"

namespace rebote {
namespace {

using testing::read_text_file;

// A state from which the fixture's keys still play two whole games.
constexpr uint32_t DAY_STATE = 4;

// The headless host lent as the window lends its own: the keys of its script handed over up to the tick the
// machine has reached; the progress told and the replays finished, kept.
class DailySession : public SessionHost {
 public:
  DailySession(const SessionOptions& options, std::string keys) : options_(options), keys_(std::move(keys)) {}
  bool open(std::vector<ScriptEvent> script, std::string& error) override {
    host_.emplace(options_, std::move(script), text_, error);
    return host_->ok();
  }
  Host& host() override { return *host_; }
  void watch(const RunningProgram& running) override { machine_ = &running.machine; }
  std::string recorded_keys() const override {
    std::istringstream in(keys_);
    std::string handed;
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#' && std::stoull(line) <= machine_->tick()) handed += line + "\n";
    return handed;
  }
  void game_started() override { progress.emplace_back(); }
  void game_progress(const std::string& replay, uint64_t tick) override { progress.back().push_back({replay, tick}); }
  void game_finished(const std::string& replay, const std::filesystem::path&) override { replays.push_back(replay); }
  bool finish(const Machine& machine, std::string& error) override { return host_->finish(machine, error); }

  struct Told {
    std::string replay;
    uint64_t tick;
  };
  std::vector<std::vector<Told>> progress;  // for each game
  std::vector<std::string> replays;

 private:
  const SessionOptions& options_;
  std::string keys_;
  std::ostringstream text_;
  std::optional<HeadlessHost> host_;
  const Machine* machine_ = nullptr;
};

// The fixture's two games played through the start-up sequence, from `random_state` when there is one.
struct TwoGames {
  explicit TwoGames(std::optional<uint32_t> random_state) {
    const std::filesystem::path keys =
        std::filesystem::path(REBOTE_SOURCE_DIR) / "tests" / "replays" / "two_games.keys";
    options.stop_tick = 7800;
    RunPlan plan;
    plan.script_path = keys.string();
    plan.data_folders = {REBOTE_BUILD_DIR};
    plan.keep_games = true;
    plan.games_random_state = random_state;
    session.emplace(options, read_text_file(keys));
    std::ostringstream errors;
    EXPECT_EQ(run_session(plan, *session, errors), 0) << errors.str();
  }
  SessionOptions options;
  std::optional<DailySession> session;
};

TEST(DailyRun, EveryGameStartsFromTheDaysStateAndItsReplayNamesIt) {
  const TwoGames usual_run(std::nullopt);
  const TwoGames daily_run(DAY_STATE);
  const std::vector<std::string>& usual = usual_run.session->replays;
  const std::vector<std::string>& daily = daily_run.session->replays;
  const DailySession* session = &*daily_run.session;
  ASSERT_EQ(daily.size(), 2u);
  ASSERT_EQ(usual.size(), 2u);
  EXPECT_EQ(usual[0].find("# random-state"), std::string::npos);  // a run without a day's game is as ever
  for (const std::string& replay : daily) {
    EXPECT_NE(replay.find("\n# random-state 00000004\n"), std::string::npos) << replay;
    const VerifyResult verdict = verify_replay(replay);
    EXPECT_TRUE(verdict.valid()) << verdict.reason;
  }
  EXPECT_NE(verify_replay(daily[0]).fingerprint, verify_replay(usual[0]).fingerprint);

  // What was told while each game was played is a beginning of the replay the game ended as, at a tick that
  // moves on by about a second each time.
  ASSERT_EQ(session->progress.size(), 2u);
  for (std::size_t game = 0; game < 2; ++game) {
    const auto& told = session->progress[game];
    ASSERT_GT(told.size(), 10u);
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(daily[game].compare(0, told[i].replay.size(), told[i].replay), 0) << "game " << game << " at " << i;
      if (i > 0) {
        EXPECT_GE(told[i].tick, told[i - 1].tick + 18);
      }
    }
  }
}

}  // namespace
}  // namespace rebote
