// Games being played now: their replays as their keys come in batches, and the watchers that follow them.
#include "board/live_games.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/tone_entry.h"

namespace rebote::board {

namespace {

// Keeps the text of each live game in a map under one mutex and lets threads sleep until it grows.
// A batch enters through feed(), which finds its game by token or starts one; add() then checks
// the bounds before appending. Ending a game only marks it, and a later sweep() erases it, so late
// watchers can still read how it ended. The private helpers expect the caller to hold the mutex,
// which is not recursive.
constexpr double TICKS_PER_MS = CLOCK_TICKS_PER_SECOND / 1000.0;

// True when some line of `text` is a key (not blank, not a comment).
bool holds_a_key(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] != '#') return true;
  }
  return false;
}

}  // namespace

const char* live_end_text(LiveEnd end) {
  switch (end) {
    case LiveEnd::none: return "";
    case LiveEnd::finished: return "finished";
    case LiveEnd::idle: return "no key came for a minute";
    case LiveEnd::too_large: return "the game's keys grew past a replay's size";
    case LiveEnd::too_long: return "the game ran past a replay's time";
  }
  return "";
}

bool plain_script_lines(std::string_view text) {
  if (text.empty() || text.back() != '\n') return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t' || (c >= ' ' && c <= '~'); });
}

LiveFeedAnswer LiveGames::feed(const LiveBatch& batch, int64_t now_ms) {
  if (batch.token.empty()) return {400, "a live game's batches go with its start token", "", 0};
  if (!batch.text.empty() && !plain_script_lines(batch.text))
    return {400, "a batch holds whole lines of a replay's text, printable ASCII", "", 0};
  const std::lock_guard lock(mutex_);
  // Offset 0 with a token already in play also goes to add(), so a first batch sent twice does not
  // start a second game.
  if (Game* game = in_play_by_token(batch.token)) return add(*game, batch, now_ms);
  if (batch.offset != 0) return {404, "no game in play has that token (it may have been dropped)", "", 0};
  return start(batch, now_ms);
}

LiveFeedAnswer LiveGames::start(const LiveBatch& batch, int64_t now_ms) {
  if (batch.text.empty()) return {400, "a live game starts with its replay's head", "", 0};
  std::size_t in_play = 0, from_address = 0;
  for (const auto& [id, game] : games_) {
    if (game->end != LiveEnd::none) continue;
    ++in_play;
    if (game->address == batch.address) ++from_address;
  }
  if (from_address >= limits_.per_address) return {429, "too many games in play from this address", "", 0};
  if (in_play >= limits_.games) return {503, "the board follows as many live games as it can", "", 0};
  auto game = std::make_shared<Game>();
  game->id = new_id();
  game->token = batch.token;
  game->address = batch.address;
  game->started_ms = now_ms;
  game->last_key_ms = now_ms;
  // The sender's clock need not start at 0; add() measures its pace from here.
  game->first_tick = batch.tick;
  games_[game->id] = game;
  return add(*game, batch, now_ms);
}

LiveFeedAnswer LiveGames::add(Game& game, const LiveBatch& batch, int64_t now_ms) {
  const std::size_t held = game.text.size();
  // With 100 bytes held, 40 bytes at offset 60 are compared and answered 200 if equal, while 50
  // bytes there would reach 110 and get 409. Neither is appended, and both answers carry the
  // length 100.
  if (batch.offset < held) {
    // Sent again after an answer that did not arrive: taken when it is what is held.
    const bool same = batch.offset + batch.text.size() <= held &&
                      game.text.compare(batch.offset, batch.text.size(), batch.text) == 0;
    if (same) return {200, "", game.id, held};
    return {409, "the batch does not follow on from what the board holds", game.id, held};
  }
  if (batch.offset > held) return {409, "the batch does not follow on from what the board holds", game.id, held};
  if (held + batch.text.size() > limits_.max_bytes) {
    end(game, LiveEnd::too_large, now_ms);
    return {413, live_end_text(LiveEnd::too_large), game.id, held};
  }
  // Board time since the start plus the slack, in ticks: after 5 s, with the default slack of 10
  // s, the game may be at most 15 s of ticks past first_tick. This lets a sender's clock run ahead
  // a little, but not race.
  const double wall_ticks = static_cast<double>(now_ms - game.started_ms + limits_.clock_slack_ms) * TICKS_PER_MS;
  if (batch.tick > limits_.max_ticks || static_cast<double>(batch.tick) > wall_ticks + static_cast<double>(game.first_tick)) {
    end(game, LiveEnd::too_long, now_ms);
    return {422, live_end_text(LiveEnd::too_long), game.id, held};
  }
  game.text += batch.text;
  game.tick = std::max(game.tick, batch.tick);
  // Blank lines, comments or a bare tick do not put off the idle end.
  if (holds_a_key(batch.text)) game.last_key_ms = now_ms;
  if (batch.last) end(game, LiveEnd::finished, now_ms);
  ++changes_;
  changed_.notify_all();
  return {200, "", game.id, game.text.size()};
}

// The first reason stands, and ended_ms with it, because sweep() counts the keeping time from
// there.
void LiveGames::end(Game& game, LiveEnd why, int64_t now_ms) {
  if (game.end != LiveEnd::none) return;
  game.end = why;
  game.ended_ms = now_ms;
  ++changes_;
  changed_.notify_all();
}

// The pointer is good only while the mutex is held, since a sweep may erase the game afterwards.
LiveGames::Game* LiveGames::in_play_by_token(const std::string& token) {
  for (auto& [id, game] : games_)
    if (game->token == token && game->end == LiveEnd::none) return game.get();
  return nullptr;
}

std::string LiveGames::new_id() {
  static constexpr int ID_DIGITS = 12;
  std::random_device random;
  for (;;) {
    // Two 32-bit draws mixed with a counter, cut to the low 48 bits to fill exactly 12 hex digits.
    // An id already in the map is drawn again.
    const uint64_t number = (static_cast<uint64_t>(random()) << 32 | random()) ^ ++serial_;
    char text[ID_DIGITS + 1];
    std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(number & 0xFFFFFFFFFFFFULL));
    if (!games_.contains(text)) return text;
  }
}

std::optional<bool> LiveGames::finish(const std::string& token, std::string_view replay, int64_t now_ms) {
  if (token.empty()) return std::nullopt;
  const std::lock_guard lock(mutex_);
  Game* game = in_play_by_token(token);
  if (!game) return std::nullopt;
  // A replay shorter than the held text compares unequal. The game ends whatever the result.
  const bool agrees = replay.substr(0, game->text.size()) == game->text;
  end(*game, LiveEnd::finished, now_ms);
  return agrees;
}

// Texts are copied under the lock, replayed without it, and the results stored under it again.
// Shared pointers keep a game valid if a sweep erases it meanwhile.
std::vector<LiveListing> LiveGames::list(int64_t now_ms) {
  sweep(now_ms);
  struct Due {
    std::shared_ptr<Game> game;
    std::string text;
    uint64_t tick;
  };
  std::vector<Due> due;
  {
    const std::lock_guard lock(mutex_);
    // Only games whose text length has changed since their last replay are due; npos marks one
    // never replayed, which skips the interval.
    for (const auto& [id, game] : games_)
      if (game->end == LiveEnd::none && game->progress_length != game->text.size() &&
          (game->progress_length == std::string::npos || now_ms - game->progress_ms >= limits_.progress_every_ms))
        due.push_back({game, game->text, game->tick});
  }
  // The board's own replay of the keys so far, outside the lock: it takes a while for a long game.
  for (auto& [game, text, tick] : due) {
    LiveProgress progress = progress_ ? progress_(text, tick) : LiveProgress{};
    const std::lock_guard lock(mutex_);
    game->progress = std::move(progress);
    // The length of the copy, not of the text now, so keys that came during the replay still count
    // as new.
    game->progress_length = text.size();
    game->progress_ms = now_ms;
  }
  std::vector<LiveListing> listing;
  const std::lock_guard lock(mutex_);
  for (const auto& [id, game] : games_) {
    if (game->end != LiveEnd::none) continue;
    listing.push_back({id, game->progress.name, game->progress.score,
                       static_cast<double>(game->tick) / (TICKS_PER_MS * 1000.0), game->started_ms, game->watchers});
  }
  std::sort(listing.begin(), listing.end(), [](const LiveListing& a, const LiveListing& b) {
    return a.started_ms != b.started_ms ? a.started_ms < b.started_ms : a.id < b.id;
  });
  return listing;
}

std::optional<LiveSnapshot> LiveGames::read(const std::string& id, std::size_t offset) {
  const std::lock_guard lock(mutex_);
  const auto found = games_.find(id);
  if (found == games_.end()) return std::nullopt;
  const Game& game = *found->second;
  // An offset past the end gives no bytes but the true length, from which the caller can tell that
  // its offset is stale.
  return LiveSnapshot{offset < game.text.size() ? game.text.substr(offset) : std::string(), game.text.size(),
                      game.tick, game.end};
}

void LiveGames::wait(const std::string& id, std::size_t offset, uint64_t tick,
                     std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, until, [&] {
    const auto found = games_.find(id);
    if (stopping_ || found == games_.end()) return true;
    const Game& game = *found->second;
    return game.text.size() > offset || game.tick > tick || game.end != LiveEnd::none;
  });
}

std::shared_ptr<LiveGames::Watcher> LiveGames::watch(const std::string& id) {
  const std::lock_guard lock(mutex_);
  const auto found = games_.find(id);
  if (found == games_.end() || watchers_ >= limits_.watchers ||
      found->second->watchers >= limits_.watchers_per_game)
    return nullptr;
  ++watchers_;
  ++found->second->watchers;
  return std::make_shared<Watcher>(*this, found->second);
}

LiveGames::Watcher::~Watcher() {
  // The last reference to a place must not be dropped with this mutex held, and the LiveGames must
  // outlive it. The game may already be erased from the map; game_ keeps it alive.
  const std::lock_guard lock(games_.mutex_);
  --games_.watchers_;
  --game_->watchers;
}

void LiveGames::sweep(int64_t now_ms) {
  const std::lock_guard lock(mutex_);
  for (auto at = games_.begin(); at != games_.end();) {
    Game& game = *at->second;
    // Idle games end first and are kept from that moment: with the defaults and timely sweeps, a
    // last key at 0 ms means an end at 60'000 and erasure at 120'000.
    if (game.end == LiveEnd::none && now_ms - game.last_key_ms >= limits_.idle_ms) end(game, LiveEnd::idle, now_ms);
    if (game.end != LiveEnd::none && now_ms - game.ended_ms >= limits_.ended_kept_ms) {
      at = games_.erase(at);
      ++changes_;
      changed_.notify_all();
    } else {
      ++at;
    }
  }
}

void LiveGames::stop() {
  const std::lock_guard lock(mutex_);
  stopping_ = true;
  ++changes_;
  changed_.notify_all();
}

uint64_t LiveGames::changes() {
  const std::lock_guard lock(mutex_);
  return changes_;
}

void LiveGames::wait_for_change(uint64_t seen, std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  // A caller reads changes() before it looks at the games, so a change made in between already
  // differs from `seen` and is not slept through.
  changed_.wait_until(lock, until, [&] { return stopping_ || changes_ != seen; });
}

void LiveGames::nudge() {
  const std::lock_guard lock(mutex_);
  ++changes_;
  changed_.notify_all();
}

bool LiveGames::stopping() {
  const std::lock_guard lock(mutex_);
  return stopping_;
}

}  // namespace rebote::board
