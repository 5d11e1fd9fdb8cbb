// The world table's requests, apart from HTTP: tokens, verified submissions, the best games, replays.
#include "host/board/board.h"

#include <sys/random.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "session/replay_file.h"
#include "session/replay_progress.h"

namespace rebote::board {

namespace {

using nlohmann::json;

// The wait, in seconds, sent with the 503 answers: no room among the verifiers, no slot before the
// deadline, or no room for another watcher.
constexpr int RETRY_BUSY_SECONDS = 2;
// Sixteen bytes make a token of 32 hex digits.
constexpr std::size_t TOKEN_BYTES = 16;

// getrandom may give fewer bytes than asked for, so the loop asks again for the rest, from
// `filled` on. A failure is thrown as a StoreError, which issue_token's catch turns into a 500
// answer.
template <std::size_t N>
std::array<unsigned char, N> random_bytes() {
  std::array<unsigned char, N> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // This must come before the cast below: -1 as a size_t would spoil the count in `filled`.
    if (got < 0) throw StoreError("the system gave no random bytes");
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

uint32_t random_state() {
  uint32_t state = 0;
  // The first byte ends up highest: 0x12, 0x34, 0x56, 0x78 give 0x12345678. The shift binds
  // tighter than the `|`, so no parentheses are needed.
  for (const unsigned char byte : random_bytes<sizeof state>()) state = state << 8 | byte;
  return state;
}

std::string random_token() {
  const auto bytes = random_bytes<TOKEN_BYTES>();
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    // High half first: 0xA7 gives "a", then "7". A small byte keeps its leading zero (0x05 gives
    // "05"), so the token's length is fixed.
    token += HEX[byte >> 4];
    token += HEX[byte & 15];
  }
  return token;
}

// Takes seconds, not the milliseconds of the board's clock, so callers divide by 1000 first. The
// result is in UTC: 0 gives 1970-01-01T00:00:00Z. gmtime_r fills the local `utc`, so concurrent
// requests share no buffer.
std::string iso_date(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

// The same two words are the category names that top() accepts.
const char* category_of(bool assisted) { return assisted ? "assisted" : "unassisted"; }

// The answer to a submission: the same fields whatever the outcome.
json submission(bool accepted, const std::string& reason) {
  // `rank` and `id` start as null and `live` as false; store_verified overwrites them where it has
  // a value, and a refusal goes out with them as they are.
  return {{"accepted", accepted}, {"rank", nullptr}, {"reason", reason}, {"id", nullptr}, {"live", false}};
}

// Compact JSON. With `replace`, bytes that are not valid UTF-8, in a player's name for example,
// become the replacement character; the default handler would throw an exception that the
// StoreError catches here do not handle.
Reply answer(int status, const json& body, std::optional<int> retry_after = std::nullopt) {
  return {status, body.dump(-1, ' ', false, json::error_handler_t::replace), retry_after};
}

// The database's own message goes to standard error only; the client gets a fixed text.
Reply store_failed(const StoreError& error) {
  std::fprintf(stderr, "rebote-board: %s\n", error.what());
  return answer(500, submission(false, "the table's database failed; try again later"));
}

// Listed games as the API gives them, ranked in the order given.
json ranked(const std::vector<GameRow>& rows) {
  json games = json::array();
  int rank = 0;
  for (const auto& game : rows) {
    // The rank is the place in this one list, so each call starts again at 1 and equal scores
    // still get successive ranks. `seconds` scales the game's ticks by about 0.0549: 1000 ticks
    // give about 54.9 seconds.
    json row = {{"rank", ++rank},
                {"id", game.id},
                {"name", game.name},
                {"score", game.score},
                {"phases", game.phases},
                {"lives", game.lives},
                {"live", game.live},
                {"assisted", game.assisted},
                {"seconds", static_cast<double>(game.game_ticks) * 65536.0 / 1193182.0},
                {"date", iso_date(game.submitted_at)},
                {"fingerprint", game.fingerprint}};
    // Games that belong to no day have no `daily` field at all, rather than a null one.
    if (!game.day.empty()) row["daily"] = {{"date", game.day}, {"late", game.late}};
    games.push_back(row);
  }
  return games;
}

// A whole number from 0 as a request gives it; false for anything else.
bool parse_whole(std::string_view text, int64_t& value) {
  // The end check refuses text after the number, such as "12a", and `error` covers numbers too
  // large for 64 bits. "-5" does parse and is refused only by the last test, with -5 already
  // stored, so `value` counts only when the result is true.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// A `count` parameter: the default when absent, capped; nullopt when it is not a whole number from 1.
std::optional<int> count_of(std::string_view count, int default_count, int max_count) {
  if (count.empty()) return default_count;
  int64_t asked = 0;
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), asked);
  if (error != std::errc() || end != count.data() + count.size() || asked <= 0) return std::nullopt;
  // The cap is applied in 64 bits, before narrowing to int: with a max_count of 100, "5000000000"
  // gives 100 instead of a wrapped number. A count too large even for 64 bits was refused above.
  return static_cast<int>(std::min<int64_t>(asked, max_count));
}

}  // namespace

// Finds the day a game belongs to by the random state in its replay's header. A header that cannot
// be read, or one without a random state, gives nullopt, and the game is then stored without a
// day.
std::optional<DayPlace> Board::day_place(std::string_view replay, int64_t now_ms, std::optional<int64_t> issued) {
  ReplayHeader header;
  std::string error;
  if (!read_replay_header(replay, header, error) || !header.random_state) return std::nullopt;
  return daily_.place_of(*header.random_state, now_ms, issued);
}

// Unlike parse_whole it refuses 0, since entry numbers start at 1.
std::optional<int64_t> parse_entry_id(std::string_view text) {
  int64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

// The limits come from the settings. daily_ gets random_state as its source of new states, and
// live_ gets a function that works out a game's progress from the replay text received so far and
// a tick.
Board::Board(Store& store, const BoardSettings& settings, Clock wall_clock_ms)
    : store_(store),
      slots_(settings.verify_running, settings.verify_waiting),
      submit_rate_(settings.submits_per_minute, settings.submit_burst),
      token_rate_(settings.tokens_per_minute, settings.token_burst),
      wall_clock_ms_(std::move(wall_clock_ms)),
      daily_(store, random_state),
      live_rate_(settings.live_batches_per_minute, settings.live_batch_burst),
      live_(settings.live, [](std::string_view replay, uint64_t tick) {
        const ReplayProgress progress = replay_progress(replay, tick);
        return LiveProgress{progress.name, progress.score, progress.game_over};
      }) {}

Reply Board::refused(int status, const std::string& reason) { return answer(status, submission(false, reason)); }

Reply Board::issue_token(const std::string& address) {
  // admit gives a value only when the address is over its limit, and that value is the wait sent
  // to the client. A refused request draws no random bytes and does not reach the store. The
  // steady clock keeps the limits independent of changes to the wall clock.
  if (const auto wait = token_rate_.admit(address, std::chrono::steady_clock::now()))
    return answer(429, {{"reason", "too many tokens asked for from this address; wait a little"}}, wait);
  try {
    const auto token = random_token();
    const int64_t now = wall_clock_ms_();
    // The last argument is the moment one token lifetime before now, in milliseconds like `now`.
    store_.add_token(token, now, now - TOKEN_LIFETIME_MS);
    return answer(200, {{"token", token}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

// The cheap checks come first: rate, empty body, size. Only then does the request ask for a
// verifier slot, and only a valid replay goes on to store_verified. The rate is charged before the
// body is looked at, so empty and oversized requests count too.
Reply Board::submit(const std::string& address, std::string_view replay, const std::string& token,
                    SteadyTime deadline) {
  if (const auto wait = submit_rate_.admit(address, std::chrono::steady_clock::now()))
    return answer(429, submission(false, "too many games sent from this address; wait a little"), wait);
  if (replay.empty()) return refused(400, "the request holds no replay: send a replay's text as the body");
  if (replay.size() > MAX_REPLAY_BYTES) return refused(413, "the replay is larger than 64 KiB");
  VerifyResult result;
  // Only `granted` goes on past the switch; the other two entries return, so `result` is filled
  // whenever it is read below.
  switch (slots_.enter(deadline)) {
    case VerifySlots::Entry::full:
      return answer(503, submission(false, "the board is busy verifying other games; try again shortly"),
                    RETRY_BUSY_SECONDS);
    case VerifySlots::Entry::timed_out:
      return answer(503, submission(false, "the board was too busy to verify the game in time; try again"),
                    RETRY_BUSY_SECONDS);
    case VerifySlots::Entry::granted: {
      // The slot object lives only inside these braces. It is gone before store_verified runs, so
      // the database work does not happen within its lifetime.
      const VerifySlot slot(slots_);
      result = verify_replay(replay, VerifyLimits{});
      break;
    }
  }
  if (!result.valid) return refused(422, "the replay is not a valid game: " + result.reason);
  return store_verified(result, replay, token);
}

// Completes the row before adding it, because the live mark and the day both depend on the token's
// issue time. The ranks are asked for afterwards, since they need the new entry's id.
Reply Board::store_verified(const VerifyResult& result, std::string_view replay, const std::string& token) {
  try {
    GameRow game;
    game.fingerprint = result.fingerprint;
    game.name = result.name;
    game.score = result.score;
    game.phases = result.phases_cleared;
    game.lives = result.lives_left;
    game.assisted = result.assisted;
    game.game_ticks = result.game_ticks;
    game.game_version = result.game_version;
    // One reading of the clock serves the stored date, the live check and the day, so they cannot
    // disagree about when the game arrived.
    const int64_t now = wall_clock_ms_();
    game.submitted_at = now / 1000;
    const std::optional<bool> stream_agrees = live_.finish(token, replay, now);
    // Without a token, or with one the store does not return a time for, `issued` is empty:
    // played_live is not asked, and day_place gets no issue time.
    const std::optional<int64_t> issued = token.empty() ? std::nullopt : store_.take_token(token);
    if (issued) game.live = played_live(*issued, now, result.game_seconds);
    const std::optional<DayPlace> day = day_place(replay, now, issued);
    if (day) {
      game.day = day->day;
      game.late = day->late;
    }
    const auto added = store_.add(game, std::string(replay));
    // A duplicate starts as not accepted and gets its reason below; an added game keeps the empty
    // reason.
    json body = submission(added.outcome == AddOutcome::added, "");
    body["id"] = added.id;
    body["score"] = result.score;
    body["name"] = result.name;
    body["category"] = category_of(result.assisted);
    body["fingerprint"] = result.fingerprint;
    // A duplicate is answered with the id the store reports, but `rank` stays null and `live`
    // false.
    if (added.outcome == AddOutcome::duplicate) {
      body["reason"] = "this game is in the table already";
      return answer(409, body);
    }
    body["live"] = game.live;
    // Present only when live_.finish gave a verdict on the streamed text, so its absence does not
    // mean disagreement.
    if (stream_agrees) body["stream_agrees"] = *stream_agrees;
    const auto rank = store_.rank(added.id);
    if (rank) body["rank"] = *rank;
    if (day) {
      const auto day_rank = store_.rank_in_day(added.id);
      // A missing day rank is sent as null, and json() makes that null. Both branches have to be
      // json for the conditional to compile.
      body["daily"] = {{"date", day->day}, {"late", day->late}, {"rank", day_rank ? json(*day_rank) : json()}};
    }
    return answer(200, body);
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::top(std::string_view category, std::string_view count, std::string_view date) {
  if (category != "unassisted" && category != "assisted" && category != "daily")
    return answer(400, {{"reason", "category must be unassisted, assisted or daily"}});
  // Checked before the daily branch, so a bad count is refused for all three categories. `date`
  // matters only to the daily one.
  const auto limit = count_of(count, DEFAULT_TOP_COUNT, MAX_TOP_COUNT);
  if (!limit) return answer(400, {{"reason", "count must be a whole number from 1"}});
  if (category == "daily") return top_of_day(date, *limit);
  try {
    return answer(200, {{"category", category}, {"games", ranked(store_.top(category == "assisted", *limit))}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

// A day's table: its games in time, unassisted and assisted apart, and those that came late.
Reply Board::top_of_day(std::string_view date, int limit) {
  const int64_t today = day_number(wall_clock_ms_());
  const auto day = date.empty() ? std::optional<int64_t>(today) : parse_day(date);
  if (!day) return answer(400, {{"reason", "date must be a day as YYYY-MM-DD"}});
  // Days compare as plain numbers, so today itself passes and tomorrow is the first to be refused.
  if (*day > today) return answer(404, {{"reason", "that day has not begun"}});
  try {
    const std::string text = day_text(*day);
    if (*day == today) daily_.state_of_today(wall_clock_ms_());
    // The late games are two lists in one: unassisted first, then assisted, each ranked from 1 and
    // each up to `limit` long. Two unassisted and one assisted game give the ranks 1, 2, 1, and
    // the `assisted` field of a row tells them apart.
    json late = ranked(store_.top_of_day(text, false, true, limit));
    for (auto& game : ranked(store_.top_of_day(text, true, true, limit))) late.push_back(game);
    return answer(200, {{"category", "daily"},
                        {"date", text},
                        {"games", ranked(store_.top_of_day(text, false, false, limit))},
                        {"assisted", ranked(store_.top_of_day(text, true, false, limit))},
                        {"late", late}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::daily() {
  try {
    // The date and the state come from the same reading of the clock, so an answer given around
    // midnight cannot pair one day's date with the next day's state.
    const int64_t now = wall_clock_ms_();
    return answer(200, {{"date", day_text(day_number(now))}, {"random_state", daily_.state_of_today(now)}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::days(std::string_view count) {
  const auto limit = count_of(count, DEFAULT_DAYS_COUNT, MAX_DAYS_COUNT);
  if (!limit) return answer(400, {{"reason", "count must be a whole number from 1"}});
  try {
    const int64_t now = wall_clock_ms_();
    daily_.state_of_today(now);
    json days = json::array();
    for (const auto& day : store_.days(day_text(day_number(now)), *limit)) {
      json row = {{"date", day.day}, {"random_state", day.random_state}, {"winner", nullptr}};
      // ranked() is given a list of one, so the winner has the same fields as any listed game and
      // rank 1. A day without a winner keeps the null.
      if (day.winner) row["winner"] = ranked({*day.winner})[0];
      days.push_back(row);
    }
    return answer(200, {{"today", day_text(day_number(now))}, {"days", days}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::replay(std::string_view id_text) {
  const auto id = parse_entry_id(id_text);
  if (!id) return answer(400, {{"reason", "an entry's number is a whole number from 1"}});
  try {
    // The body is the replay's text itself, moved out of the store's result; only the errors are
    // JSON.
    if (auto text = store_.replay(*id)) return {200, std::move(*text), std::nullopt};
    return answer(404, {{"reason", "no listed game has that number"}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::live_feed(const std::string& address, const std::string& token, std::string_view offset,
                       std::string_view tick, bool last, std::string_view text) {
  if (const auto wait = live_rate_.admit(address, std::chrono::steady_clock::now()))
    return answer(429, {{"reason", "too many live batches from this address; wait a little"}}, wait);
  int64_t from = 0, at_tick = 0;
  // parse_whole refuses an empty text, so leaving out either parameter is an error and does not
  // count as 0. It also rules out negative numbers, which the casts to unsigned types below rely
  // on.
  if (!parse_whole(offset, from) || !parse_whole(tick, at_tick))
    return answer(400, {{"reason", "a live batch gives its offset and tick as whole numbers"}});
  try {
    const int64_t now = wall_clock_ms_();
    LiveBatch batch{address, token, static_cast<std::size_t>(from), std::string(text), static_cast<uint64_t>(at_tick),
                    last};
    // A game starts live with a start token the board gave out and nobody has spent.
    if (from == 0 && !token.empty() && !store_.token_issued(token))
      return answer(404, {{"reason", "that start token is unknown or spent"}});
    // From here live_ decides: its status becomes the answer's, and `length` is sent back on
    // refusals too. An empty id goes out as null, and `reason` appears only when there is one.
    const LiveFeedAnswer fed = live_.feed(batch, now);
    json body = {{"id", fed.id.empty() ? json() : json(fed.id)}, {"length", fed.length}};
    if (!fed.reason.empty()) body["reason"] = fed.reason;
    return answer(fed.status, body);
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::live_list() {
  json games = json::array();
  for (const auto& game : live_.list(wall_clock_ms_()))
    games.push_back({{"id", game.id},
                     {"name", game.name},
                     {"score", game.score},
                     {"seconds", game.seconds},
                     {"started", iso_date(game.started_ms / 1000)},
                     {"watchers", game.watchers}});
  return answer(200, {{"games", games}});
}

// Returns either a stream with an empty reply or no stream with the reply that says why, so the
// caller must look at the stream pointer first.
Board::LiveWatch Board::live_watch(std::string_view id_text, std::string_view from) {
  const std::string id(id_text);
  // Reads from offset 0 only to learn whether the game exists, so that an unknown number gets a
  // 404 and not the 503 for too many watchers.
  if (!live_.read(id, 0)) return {nullptr, answer(404, {{"reason", "no game in play has that number"}})};
  auto watcher = live_.watch(id);
  if (!watcher)
    return {nullptr, answer(503, {{"reason", "the game has as many watchers as it may; try again later"}},
                            RETRY_BUSY_SECONDS)};
  // The stream takes over the watcher, so `watcher` is empty after this line.
  return {std::make_unique<LiveStream>(live_, std::move(watcher), id, stream_offset(from), wall_clock_ms_), {}};
}

Reply Board::info() const {
  return answer(200, {{"board", "rebote-board"},
                      {"max_bytes", MAX_REPLAY_BYTES},
                      {"verifiers", slots_.running_limit()},
                      {"notice", "A verified score proves that the game followed the rules, not who played it."}});
}

}  // namespace rebote::board
