// The best games of each category held in memory, so that reading the table never waits for the database:
// filled from the store, and kept up to date as games are accepted.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "board/store.h"

namespace rebote::board {

class TopCache {
 public:
  explicit TopCache(std::size_t depth) : depth_(depth) {}

  // Counts the games added: a list read from the store before an add is older than the cache.
  uint64_t generation() const;
  // The store's list of a category, at most depth() long, best first, as read after generation() gave
  // `read_at`; dropped when a game was added since (it may lack that game).
  void replace(bool assisted, std::vector<GameRow> games, uint64_t read_at);
  // A game just accepted: placed among the others (highest score first, the earlier of equal scores first).
  void add(const GameRow& game);
  // The first `count` of a category, or nullopt before the category was ever filled; `version` (when given)
  // is set to the lists' version, which changes with every change to them.
  std::optional<std::vector<GameRow>> first(bool assisted, std::size_t count, uint64_t* version = nullptr) const;
  std::size_t depth() const { return depth_; }

 private:
  const std::size_t depth_;
  mutable std::mutex mutex_;
  std::array<std::optional<std::vector<GameRow>>, 2> lists_;  // unassisted, assisted
  uint64_t generation_ = 0;
  uint64_t version_ = 0;
};

}  // namespace rebote::board
