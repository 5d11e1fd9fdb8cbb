// The day's game: the UTC days a board counts by, and the one random state each day's games start from.
#include "board/daily.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace rebote::board {

namespace {

// Turns times into UTC day numbers and dates, and settles with the store which random state
// belongs to which day. state_of_today offers fresh draws under today's date until the store
// returns a state; place_of goes the other way, from a state to its day, and judges lateness by
// day numbers. Days pass to and from the store as text, so day_text and parse_day must keep to one
// format.
constexpr std::size_t DAY_TEXT_LENGTH = 10;  // YYYY-MM-DD

// The caller must know that `count` characters exist from `at`. A parse that stops early fails
// too, so "1a" gives nullopt and not 1.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + count, value);
  if (error != std::errc() || end != first + count) return std::nullopt;
  return value;
}

}  // namespace

int64_t day_number(int64_t epoch_ms) {
  // Rounds towards the past on both sides of the epoch. Plain division would put -1 ms in day 0;
  // this gives -1, and -86,400,001 ms gives -2.
  return epoch_ms >= 0 ? epoch_ms / MS_PER_DAY : -((-epoch_ms + MS_PER_DAY - 1) / MS_PER_DAY);
}

std::string day_text(int64_t day) {
  using namespace std::chrono;
  const year_month_day date{sys_days{days{day}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::optional<int64_t> parse_day(std::string_view text) {
  using namespace std::chrono;
  if (text.size() != DAY_TEXT_LENGTH || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = digits_at(text, 0, 4), m = digits_at(text, 5, 2), d = digits_at(text, 8, 2);
  if (!y || !m || !d) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)}, std::chrono::day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return sys_days{date}.time_since_epoch().count();
}

bool on_time_for(int64_t day, int64_t submitted_ms, std::optional<int64_t> token_issued_ms) {
  if (day_number(submitted_ms) <= day) return true;
  return token_issued_ms && day_number(*token_issued_ms) == day;
}

uint32_t DailyGames::state_of_today(int64_t now_ms) {
  const std::string text = day_text(day_number(now_ms));
  // The draw is made before the store is asked, so one is spent even when the day already has its
  // state.
  for (int attempt = 0; attempt < DRAW_ATTEMPTS; ++attempt)
    if (const auto state = store_.day_state(text, draw_(), now_ms)) return *state;
  throw StoreError("no random state could be drawn for " + text + " that no other day holds");
}

std::optional<DayPlace> DailyGames::place_of(uint32_t random_state, int64_t now_ms,
                                             std::optional<int64_t> token_issued_ms) {
  const auto day_of_state = store_.day_of_state(random_state);
  if (!day_of_state) return std::nullopt;
  const auto day = parse_day(*day_of_state);
  if (!day || *day > day_number(now_ms)) return std::nullopt;
  return DayPlace{*day_of_state, !on_time_for(*day, now_ms, token_issued_ms)};
}

}  // namespace rebote::board
