// The best games of each category in memory.
#include "board/top_cache.h"

#include <algorithm>

namespace rebote::board {

namespace {

// Keeps one sorted list per category, at most depth_ long, under one mutex. add() inserts single
// games and moves the generation on, which lets replace() tell whether its rows were read before a
// later add(). first() copies rows out, so callers hold nothing that a later change could alter.
bool better(const GameRow& a, const GameRow& b) { return a.score != b.score ? a.score > b.score : a.id < b.id; }

}  // namespace

uint64_t TopCache::generation() const {
  const std::lock_guard lock(mutex_);
  return generation_;
}

void TopCache::replace(bool assisted, std::vector<GameRow> games, uint64_t read_at) {
  if (games.size() > depth_) games.resize(depth_);
  const std::lock_guard lock(mutex_);
  // Rows read at generation 4 may lack the game that made it 5, so they do not displace a held
  // list; a category with no list yet takes them all the same.
  if (read_at != generation_ && lists_[assisted]) return;
  lists_[assisted] = std::move(games);
  ++version_;
}

void TopCache::add(const GameRow& game) {
  const std::lock_guard lock(mutex_);
  ++generation_;
  auto& list = lists_[game.assisted];
  if (!list) return;  // filled whole on the next refresh
  if (std::any_of(list->begin(), list->end(), [&](const GameRow& held) { return held.id == game.id; })) return;
  list->insert(std::upper_bound(list->begin(), list->end(), game, better), game);
  ++version_;
  if (list->size() > depth_) list->pop_back();
}

std::optional<std::vector<GameRow>> TopCache::first(bool assisted, std::size_t count, uint64_t* version) const {
  const std::lock_guard lock(mutex_);
  if (version) *version = version_;
  const auto& list = lists_[assisted];
  if (!list) return std::nullopt;
  return std::vector<GameRow>(list->begin(), list->begin() + static_cast<long>(std::min(count, list->size())));
}

}  // namespace rebote::board
