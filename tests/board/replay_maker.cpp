// Makes distinct real one-game replays: a base game's keys with their timings varied by a seed, each cut where
// its game ends and finished with a typed name, kept only when the verifier finds it valid.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "replay/replay_file.h"
#include "replay/replay_verifier.h"

namespace {

using namespace rebote;

constexpr uint64_t MENU_START_TICK = 130;             // the base game's "1" on the menu, near enough
constexpr uint64_t MOVES_UNTIL_TICK = 18 * 60 * 100;  // past any base game's end
constexpr uint64_t NAME_AFTER_END_TICKS = 40;         // the name entry is up by then
constexpr ControlKeyScans DEFAULT_KEYS = {75, 77, 57, 59};

struct Move {
  uint64_t tick;
  std::string line;
};

// The base game's moves (its lines before the name is typed), their timings from a point on moved later by
// a tick here and there: the same seed gives the same moves, and every seed a game of its own.
std::vector<Move> varied_moves(const std::vector<Move>& base, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> start(base.size() / 3, base.size() - 1);
  std::bernoulli_distribution later(0.3);
  const std::size_t from = start(random);
  std::vector<Move> moves;
  uint64_t shift = 0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (i >= from && later(random)) ++shift;
    const uint64_t tick = base[i].tick + (i >= from ? shift : 0);
    moves.push_back({tick, std::to_string(tick) + base[i].line.substr(base[i].line.find(' '))});
  }
  return moves;
}

std::vector<Move> read_moves(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<Move> moves;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.find(" type ") != std::string::npos) break;
    moves.push_back({std::stoull(line), line});
  }
  return moves;
}

// The random state every game made starts from, when one is given.
std::optional<uint32_t> games_random_state;

std::string replay_text(const std::vector<Move>& moves, uint64_t cut_tick, const std::string& name) {
  std::string text = replay_header_text(DEFAULT_KEYS, RecordTable{}, games_random_state);
  for (const auto& move : moves)
    if (move.tick < cut_tick) text += move.line + "\n";
  text += std::to_string(cut_tick + NAME_AFTER_END_TICKS) + " type " + name + "\n";
  const uint64_t entered = cut_tick + NAME_AFTER_END_TICKS + 2 * name.size() + 20;
  text += std::to_string(entered) + " tap enter\n" + std::to_string(entered + 20) + " tap x\n";
  return text;
}

// The fingerprints of the games made so far: each game made is another game, not only another name.
class Fingerprints {
 public:
  bool add(const std::string& fingerprint) {
    const std::lock_guard lock(mutex_);
    return seen_.insert(fingerprint).second;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> seen_;
};

// A valid replay for `seed` of a game not made before, or an empty string.
std::string make_replay(const std::vector<Move>& base, uint32_t seed, const std::string& name, Fingerprints& made,
                        const GameData& data) {
  const auto moves = varied_moves(base, seed);
  const auto game_ticks = first_game_length(replay_text(moves, MOVES_UNTIL_TICK, name), data);
  if (!game_ticks) return {};
  // Keys after the end fall in the name entry: the moves stop a little after the last ball is lost.
  for (uint64_t extra : {0, 5, 20}) {
    const std::string text = replay_text(moves, MENU_START_TICK + *game_ticks + extra, name);
    const auto result = verify_replay(text, data);
    if (result.valid() && result.name == name) return made.add(result.fingerprint) ? text : std::string();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--random-state") {
    games_random_state = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    argv += 2;
    argc -= 2;
  }
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: replay_maker [--random-state N] BASE_KEYS COUNT SEED FOLDER [NAME...]\n"
                 "  writes COUNT valid replays FOLDER/game-N.replay, each a variation of the game\n"
                 "  BASE_KEYS plays (from random state N when given); names from the list in turn, else G<N>\n");
    return 2;
  }
  const auto base = read_moves(argv[1]);
  const int count = std::atoi(argv[2]);
  const auto first_seed = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const std::filesystem::path folder = argv[4];
  const std::vector<std::string> names(argv + 5, argv + argc);
  if (base.size() < 3) {
    std::fprintf(stderr, "replay_maker: %s holds no game's keys\n", argv[1]);
    return 2;
  }
  std::string error;
  const std::optional<GameData> data = GameData::load_as_the_game_does(error);
  if (!data) {
    std::fprintf(stderr, "replay_maker: %s\n", error.c_str());
    return 1;
  }
  std::filesystem::create_directories(folder);
  std::vector<std::string> replays(static_cast<std::size_t>(count));
  std::atomic<int> next{0};
  Fingerprints fingerprints;
  std::vector<std::thread> workers;
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i; (i = next++) < count;) {
        const std::string name =
            names.empty() ? "G" + std::to_string(i) : names[static_cast<std::size_t>(i) % names.size()];
        for (uint32_t attempt = 0; replays[static_cast<std::size_t>(i)].empty() && attempt < 50; ++attempt)
          replays[static_cast<std::size_t>(i)] =
              make_replay(base, first_seed + static_cast<uint32_t>(i) * 100 + attempt, name, fingerprints, *data);
      }
    });
  for (auto& worker : workers) worker.join();
  int made = 0;
  for (int i = 0; i < count; ++i) {
    const auto& text = replays[static_cast<std::size_t>(i)];
    if (text.empty()) continue;
    std::ofstream(folder / ("game-" + std::to_string(i) + ".replay"), std::ios::binary) << text;
    ++made;
  }
  std::printf("replay_maker: %d of %d replays made in %s\n", made, count, folder.c_str());
  return made == count ? 0 : 1;
}
