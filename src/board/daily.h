// The day's game: the UTC days a board counts by, and the one random state each day's games start from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "board/store.h"

namespace rebote::board {

inline constexpr int64_t MS_PER_DAY = 86'400'000;

// The UTC day holding `epoch_ms` (milliseconds since the epoch), counted in days since 1970-01-01.
int64_t day_number(int64_t epoch_ms);
// A day as "YYYY-MM-DD".
std::string day_text(int64_t day);
// "YYYY-MM-DD" as a day; nullopt for anything else, an impossible date too.
std::optional<int64_t> parse_day(std::string_view text);

// Where a finished game stands among the days: none (its state is no day's), or the day whose game it is and
// whether it came after that day closed.
struct DayPlace {
  std::string day;
  bool late = false;
};

// A game is in its day's table when it came in that day, or its start token was given out that day (a game
// begun before midnight and sent after it); otherwise it came late.
bool on_time_for(int64_t day, int64_t submitted_ms, std::optional<int64_t> token_issued_ms);

// The days' states over a store. Each day's state is drawn by the first board that needs it and kept in the
// database, so every board on one database gives the same; a day is never drawn before it has begun.
class DailyGames {
 public:
  using Draw = std::function<uint32_t()>;  // a fresh random state
  DailyGames(Store& store, Draw draw) : store_(store), draw_(std::move(draw)) {}

  // The state of the day holding `now_ms`, drawn now if no board has drawn it yet. Throws StoreError.
  uint32_t state_of_today(int64_t now_ms);
  // Where a replay that starts from `random_state` stands: nullopt when no day has it, or it is a day still to
  // come by the board's clock (`now_ms`).
  std::optional<DayPlace> place_of(uint32_t random_state, int64_t now_ms, std::optional<int64_t> token_issued_ms);

 private:
  static constexpr int DRAW_ATTEMPTS = 8;  // a state another day holds already is drawn again
  Store& store_;
  Draw draw_;
};

}  // namespace rebote::board
