// The world table's requests, apart from HTTP: tokens, verified submissions, the best games, replays.
#include "board/board.h"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "board_api/board_api.h"
#include "platform/number_format.h"
#include "platform/tone_entry.h"
#include "replay/replay_file.h"
#include "replay/replay_progress.h"

namespace rebote::board {

namespace {

using nlohmann::json;
namespace field = board_api::field;
namespace status = board_api::status;

constexpr int RETRY_BUSY_SECONDS = 2;
constexpr int RETRY_DATABASE_SECONDS = 5;
constexpr std::size_t TOKEN_BYTES = 16;

// getrandom may give fewer bytes than asked, so the loop goes on behind those already filled. A
// failure is thrown as a StoreError, which issue_token() turns into a reply like any database
// failure.
template <std::size_t N>
std::array<unsigned char, N> random_bytes() {
  std::array<unsigned char, N> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) throw StoreError("the system gave no random bytes");
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

uint32_t random_state() {
  uint32_t state = 0;
  // The first byte ends up highest: 01 02 03 04 become 0x01020304.
  for (const unsigned char byte : random_bytes<sizeof state>()) state = state << 8 | byte;
  return state;
}

// Each byte gives two hex digits, the high half first, so 16 bytes make a token of 32 characters;
// 0xA7 is written "a7".
std::string random_token() {
  const auto bytes = random_bytes<TOKEN_BYTES>();
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += HEX[byte >> 4];
    token += HEX[byte & 15];
  }
  return token;
}

// Takes seconds, not the milliseconds of the board's clock, and writes them in UTC: 0 gives
// "1970-01-01T00:00:00Z".
std::string iso_date(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

std::string_view category_of(bool assisted) { return assisted ? board_api::ASSISTED : board_api::UNASSISTED; }

Reply answer(int code, const json& body, std::optional<int> retry_after = std::nullopt) {
  // By default dump() throws on text that is not valid UTF-8. With `replace` such bytes become the
  // replacement character, so one odd player name cannot make a whole list fail.
  return {code, body.dump(-1, ' ', false, json::error_handler_t::replace), retry_after};
}

// A refused submission: the submission's fields, with the reason.
Reply refusal(int code, const std::string& reason, std::optional<int> retry_after = std::nullopt) {
  board_api::SubmissionAnswer body;
  body.reason = reason;
  return {code, board_api::write_submission(body), retry_after};
}

Reply error(int code, std::string_view reason, std::optional<int> retry_after = std::nullopt) {
  return {code, board_api::write_error(reason), retry_after};
}

// A database that cannot be reached is worth trying again shortly; any other failure is the board's fault.
Reply store_failed(const StoreError& failure) {
  // The detailed reason goes to the log alone; the caller gets one of the two general sentences
  // below.
  std::fprintf(stderr, "rebote-board: %s\n", failure.what());
  if (dynamic_cast<const StoreUnavailable*>(&failure))
    return refusal(status::UNAVAILABLE, "the table's database cannot be reached; try again shortly",
                   RETRY_DATABASE_SECONDS);
  return refusal(status::SERVER_FAULT, "the table's database failed; try again later");
}

// Listed games as the API gives them, ranked in the order given; a day's game says its day.
json games_json(const std::vector<GameRow>& listed) {
  // Made an array explicitly, so that an empty list is written as [] and not as null.
  json games = json::array();
  int rank = 0;
  for (const auto& game : listed) {
    json row = {{field::RANK, ++rank},
                {field::ID, game.id},
                {field::NAME, game.name},
                {field::SCORE, game.score},
                {field::PHASES, game.phases},
                {field::LIVES, game.lives},
                {field::LIVE, game.live},
                {field::ASSISTED, game.assisted},
                {field::SECONDS, static_cast<double>(game.game_ticks) / CLOCK_TICKS_PER_SECOND},
                {field::DATE, iso_date(game.submitted_at)},
                {field::FINGERPRINT, game.fingerprint}};
    if (!game.day.empty()) row[field::DAILY] = {{field::DATE, game.day}, {field::LATE, game.late}};
    games.push_back(row);
  }
  return games;
}

// A whole number from 0 as a request gives it; false for anything else.
bool parse_whole(std::string_view text, int64_t& value) {
  // The number must fill the whole text: "12x", "+5" and a value too large for 64 bits are refused
  // by the parse, and "-1" by the last test. Leading zeros pass, so "007" is 7.
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && failed == std::errc() && end == text.data() + text.size() && value >= 0;
}

// A `count` parameter: the default when absent, capped; nullopt when it is not a whole number from 1.
std::optional<int> count_of(std::string_view count, int default_count, int max_count) {
  if (count.empty()) return default_count;
  int64_t asked = 0;
  if (!parse_whole(count, asked) || asked == 0) return std::nullopt;
  // The cap is applied in 64 bits before the cast, so a huge count becomes `max_count` and does
  // not wrap around in an int.
  return static_cast<int>(std::min<int64_t>(asked, max_count));
}

}  // namespace

std::optional<int64_t> parse_entry_id(std::string_view text) { return parse_whole_number<int64_t>(text, 1); }

// The progress callback captures its own copy of `game_data`, as `settings` is only a reference;
// without game data it reports an empty progress. `fanout_` is built from `live_` and
// `wall_clock_ms_`, so both must be initialised before it.
Board::Board(Store& store, const BoardSettings& settings, Clock wall_clock_ms)
    : store_(store),
      slots_(settings.verify_running, settings.verify_waiting),
      game_data_ready_(settings.game_data_ready),
      game_data_(settings.game_data),
      submit_rate_(settings.submits_per_minute, settings.submit_burst),
      token_rate_(settings.tokens_per_minute, settings.token_burst),
      wall_clock_ms_(std::move(wall_clock_ms)),
      daily_(store, random_state),
      live_rate_(settings.live_batches_per_minute, settings.live_batch_burst),
      live_(settings.live, [data = settings.game_data](std::string_view replay, uint64_t tick) {
        if (!data) return LiveProgress{};
        const ReplayProgress progress = replay_progress(replay, tick, *data);
        return LiveProgress{progress.name, progress.score, progress.game_over};
      }),
      fanout_(live_, wall_clock_ms_) {
  // Both lists are read before the board serves anything. A StoreError is not caught here, unlike
  // in refresh_top(), so it ends the construction.
  for (const bool assisted : {false, true})
    top_cache_.replace(assisted, store_.top(assisted, static_cast<int>(top_cache_.depth())), top_cache_.generation());
  // The thread starts as the last step: the lists are filled by then, and nothing after it can
  // throw and destroy a thread that is still joinable. An interval of zero means no refresher at
  // all.
  if (settings.top_refresh.count() > 0) refresher_ = std::thread([this, settings] { keep_refreshing(settings.top_refresh); });
}

Board::~Board() {
  {
    // The flag is set under the mutex the refresher waits with. Otherwise the change could fall
    // between its test of the flag and its going to sleep, the notification would be lost, and the
    // join would last until the interval ran out.
    const std::lock_guard lock(refresh_mutex_);
    stopping_ = true;
  }
  refresh_stop_.notify_all();
  // The refresher uses the store and the cache, so it must have ended before the members go.
  // Without a refresher there is nothing to join.
  if (refresher_.joinable()) refresher_.join();
}

bool Board::refresh_top() {
  try {
    for (const bool assisted : {false, true}) {
      // Taken before the database is read and handed over with the list. Taken afterwards, it
      // could be newer than the list it is meant to describe.
      const uint64_t read_at = top_cache_.generation();
      top_cache_.replace(assisted, store_.top(assisted, static_cast<int>(top_cache_.depth())), read_at);
    }
    return true;
  } catch (const StoreError&) {
    return false;  // the list read last stays; the database is said to fail where a request needs it
  }
}

void Board::keep_refreshing(std::chrono::milliseconds interval) {
  std::unique_lock lock(refresh_mutex_);
  // wait_for gives the value of the condition: false when the interval has passed, which means
  // another refresh, and true once the board is stopping, which ends the loop.
  while (!refresh_stop_.wait_for(lock, interval, [&] { return stopping_; })) {
    // The mutex is let go during the database read, so that the destructor can set `stopping_`
    // without waiting for it. It must be held again before the next wait.
    lock.unlock();
    refresh_top();
    lock.lock();
  }
}

Reply Board::refused(int code, const std::string& reason) { return refusal(code, reason); }

Reply Board::issue_token(const std::string& address) {
  if (const auto wait = token_rate_.admit(address, std::chrono::steady_clock::now()))
    return error(status::TOO_MANY, "too many tokens asked for from this address; wait a little", wait);
  try {
    const auto token = random_token();
    const int64_t now = wall_clock_ms_();
    // The last argument is the issue time of a token whose lifetime ends at this very moment.
    store_.add_token(token, now, now - TOKEN_LIFETIME_MS);
    return {status::OK, board_api::write_token(token), std::nullopt};
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

// The cheap tests come first: the address's rate, then an empty or too large body. Only a replay
// that passes them asks for a verification slot, where it may wait until `deadline`. A refusal for
// any of these reasons reaches neither the verifier nor the database.
Reply Board::submit(const std::string& address, std::string_view replay, const std::string& token,
                    SteadyTime deadline) {
  if (const auto wait = submit_rate_.admit(address, std::chrono::steady_clock::now()))
    return refusal(status::TOO_MANY, "too many games sent from this address; wait a little", wait);
  if (replay.empty())
    return refusal(status::BAD_REQUEST, "the request holds no replay: send a replay's text as the body");
  if (replay.size() > MAX_REPLAY_BYTES) return refusal(status::TOO_LARGE, "the replay is larger than 64 KiB");
  VerifyResult result;
  switch (slots_.enter(deadline)) {
    case VerifySlots::Entry::full:
      return refusal(status::UNAVAILABLE, "the board is busy verifying other games; try again shortly",
                     RETRY_BUSY_SECONDS);
    case VerifySlots::Entry::timed_out:
      return refusal(status::UNAVAILABLE, "the board was too busy to verify the game in time; try again",
                     RETRY_BUSY_SECONDS);
    case VerifySlots::Entry::granted: {
      // Gives the slot back when this case is left, also by an exception. The database work of
      // store_verified() therefore runs without holding up other verifications.
      const VerifySlot slot(slots_);
      result = game_data_ ? verify_replay(replay, *game_data_) : verify_replay(replay);
      break;
    }
  }
  // An invalid verdict counts against the replay only while the game's data is ready. Without that
  // data a good game could fail too, so the answer is then a server fault that invites another try
  // and not a refusal of the game.
  if (result.verdict == VerdictKind::Fault || (!result.valid() && !game_data_ready_())) {
    std::fprintf(stderr, "rebote-board: a game could not be verified: %s\n", result.reason.c_str());
    return refusal(status::SERVER_FAULT, "the board cannot read the game's data; try again later");
  }
  if (!result.valid()) return refusal(status::INVALID_GAME, "the replay is not a valid game: " + result.reason);
  return store_verified(result, replay, token);
}

// Stores a game that submit() has found valid. The order matters: the token's issue time decides
// both the live mark and the day's place, these must be in the row before it is added, and the
// ranks are asked for after the add so that they count this game.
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
    const int64_t now = wall_clock_ms_();
    game.submitted_at = now / 1000;
    // The live stream and the stored row share one `now`, so all the times judged for this
    // submission agree.
    const std::optional<bool> stream_agrees = live_.finish(token, replay, now);
    // An empty token never reaches the store. With no issue time the game is still accepted, but
    // played_live() is not asked and the live mark keeps its default.
    const std::optional<int64_t> issued = token.empty() ? std::nullopt : store_.take_token(token);
    if (issued) game.live = played_live(*issued, now, result.game_seconds);
    const std::optional<DayPlace> day = day_place(replay, now, issued);
    if (day) {
      game.day = day->day;
      game.late = day->late;
    }
    const auto added = store_.add(game, std::string(replay));
    // The cached row needs its number, because games_json() writes it out when top() lists the
    // game.
    game.id = added.id;
    // A duplicate is left out of the cache, or one game could be listed twice.
    if (added.outcome == AddOutcome::added) top_cache_.add(game);
    board_api::SubmissionAnswer body;
    body.accepted = added.outcome == AddOutcome::added;
    body.id = added.id;
    body.score = result.score;
    body.name = result.name;
    body.category = category_of(result.assisted);
    body.fingerprint = result.fingerprint;
    // A duplicate is answered with its number and result but without live mark, ranks or day,
    // which are filled in only for a game just added.
    if (added.outcome == AddOutcome::duplicate) {
      body.reason = "this game is in the table already";
      return {status::DUPLICATE, board_api::write_submission(body), std::nullopt};
    }
    body.live = game.live;
    body.rank = store_.rank(added.id);
    body.stream_agrees = stream_agrees;
    if (day) body.daily = board_api::DailyPlace{day->day, day->late, store_.rank_in_day(added.id)};
    return {status::OK, board_api::write_submission(body), std::nullopt};
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

// `date` matters for the daily category alone. The other two are answered from `top_cache_`
// without asking the database, and an absent list there is reported as a database that cannot be
// reached.
Reply Board::top(std::string_view category, std::string_view count, std::string_view date) {
  if (category != board_api::UNASSISTED && category != board_api::ASSISTED && category != board_api::DAILY)
    return error(status::BAD_REQUEST, "category must be unassisted, assisted or daily");
  const auto asked = count_of(count, DEFAULT_TOP_COUNT, MAX_TOP_COUNT);
  if (!asked) return error(status::BAD_REQUEST, "count must be a whole number from 1");
  const int limit = *asked;
  if (category == board_api::DAILY) return top_of_day(date, limit);
  const bool assisted = category == board_api::ASSISTED;
  // Filled together with the list, so that a written-out body can be matched to exactly the list
  // it was made from.
  uint64_t version = 0;
  const auto listed = top_cache_.first(assisted, static_cast<std::size_t>(limit), &version);
  if (!listed)
    return error(status::UNAVAILABLE, "the table's database cannot be reached; try again shortly",
                 RETRY_DATABASE_SECONDS);
  // The page's count and the largest are kept written out until the lists change.
  RenderedTop* kept = limit == DEFAULT_TOP_COUNT ? &rendered_[assisted][0]
                      : limit == MAX_TOP_COUNT   ? &rendered_[assisted][1]
                                                 : nullptr;
  // Any other count has no kept body and is written out anew for each request.
  if (kept) {
    const std::lock_guard lock(rendered_mutex_);
    if (kept->version == version) return {status::OK, kept->body, std::nullopt};
  }
  // Written out without the lock, so a long list does not hold up other requests. Two threads may
  // do the same work at once, which costs time but gives each a right answer.
  Reply reply = answer(status::OK, {{field::CATEGORY, category}, {field::GAMES, games_json(*listed)}});
  // A slower thread may put an older body back here. The next request then finds a version that
  // differs from its list's and writes the body again.
  if (kept) {
    const std::lock_guard lock(rendered_mutex_);
    *kept = {version, reply.body};
  }
  return reply;
}

Reply Board::replay(std::string_view id_text) {
  const auto id = parse_entry_id(id_text);
  if (!id) return error(status::BAD_REQUEST, "an entry's number is a whole number from 1");
  try {
    if (auto text = store_.replay(*id)) return {status::OK, std::move(*text), std::nullopt};
    return error(status::NOT_FOUND, "no listed game has that number");
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

// A day's table: its games in time, unassisted and assisted apart, and those that came late.
Reply Board::top_of_day(std::string_view date, int limit) {
  const int64_t now = wall_clock_ms_();
  const int64_t today = day_number(now);
  // No date means today. A text that is no day is a bad request, while a day still to come is well
  // formed but not found.
  const auto day = date.empty() ? std::optional<int64_t>(today) : parse_day(date);
  if (!day) return error(status::BAD_REQUEST, "date must be a day as YYYY-MM-DD");
  if (*day > today) return error(status::NOT_FOUND, "that day has not begun");
  try {
    const std::string text = day_text(*day);
    // Today's state is asked for before its lists are read; its value is not needed here. Earlier
    // days skip this step.
    if (*day == today) daily_.state_of_today(now);
    // The late games form one list, unassisted first and assisted behind them. Each half is ranked
    // by its own games_json() call, so ranks start again at 1 in the second half, and `limit` is
    // applied to each half by itself.
    json late = games_json(store_.top_of_day(text, false, true, limit));
    for (auto& game : games_json(store_.top_of_day(text, true, true, limit))) late.push_back(game);
    return answer(status::OK, {{field::CATEGORY, board_api::DAILY},
                               {field::DATE, text},
                               {field::GAMES, games_json(store_.top_of_day(text, false, false, limit))},
                               {field::ASSISTED, games_json(store_.top_of_day(text, true, false, limit))},
                               {field::LATE, late}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::daily() {
  try {
    // Date and random state come from the same moment, so a request at midnight cannot pair one
    // day's date with the next day's state.
    const int64_t now = wall_clock_ms_();
    return answer(status::OK,
                  {{field::DATE, day_text(day_number(now))}, {field::RANDOM_STATE, daily_.state_of_today(now)}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::days(std::string_view count) {
  const auto limit = count_of(count, DEFAULT_DAYS_COUNT, MAX_DAYS_COUNT);
  if (!limit) return error(status::BAD_REQUEST, "count must be a whole number from 1");
  try {
    const int64_t now = wall_clock_ms_();
    // Done before the days are listed, as in top_of_day(); the result is not used.
    daily_.state_of_today(now);
    json days = json::array();
    for (const auto& day : store_.days(day_text(day_number(now)), *limit)) {
      // The winner is null until one is known, so the key is present for each day.
      json row = {{field::DATE, day.day}, {field::RANDOM_STATE, day.random_state}, {field::WINNER, nullptr}};
      // games_json() takes a list, so the winner goes in as a list of one and comes out with rank
      // 1.
      if (day.winner) row[field::WINNER] = games_json({*day.winner})[0];
      days.push_back(row);
    }
    return answer(status::OK, {{field::TODAY, day_text(day_number(now))}, {field::DAYS, days}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

std::optional<DayPlace> Board::day_place(std::string_view replay, int64_t now_ms, std::optional<int64_t> issued) {
  ReplayHeader header;
  std::string problem;
  // A game whose header cannot be read or names no random state belongs to no day. That is no
  // error: store_verified() then leaves the day's fields alone.
  if (!read_replay_header(replay, header, problem) || !header.random_state) return std::nullopt;
  return daily_.place_of(*header.random_state, now_ms, issued);
}

// Takes one batch of a game in play: `offset` says where its text starts and `tick` how far the
// game has come. The start token is looked up only for the batch at offset 0, which spares the
// later ones a database query. The status and length in the answer come from `live_`, so a refused
// batch also leaves through the ordinary answer, with its reason.
Reply Board::live_feed(const std::string& address, const std::string& token, std::string_view offset,
                       std::string_view tick, bool last, std::string_view text) {
  if (const auto wait = live_rate_.admit(address, std::chrono::steady_clock::now()))
    return error(status::TOO_MANY, "too many live batches from this address; wait a little", wait);
  int64_t from = 0, at_tick = 0;
  if (!parse_whole(offset, from) || !parse_whole(tick, at_tick))
    return error(status::BAD_REQUEST, "a live batch gives its offset and tick as whole numbers");
  try {
    // A game starts live with a start token the board gave out and nobody has spent.
    if (from == 0 && !token.empty() && !store_.token_issued(token))
      return error(status::NOT_FOUND, "that start token is unknown or spent");
    // The batch gets its own copy of the text, because `text` is only a view of the request.
    const LiveBatch batch{address, token, static_cast<std::size_t>(from), std::string(text),
                          static_cast<uint64_t>(at_tick), last};
    const LiveFeedAnswer fed = live_.feed(batch, wall_clock_ms_());
    // An empty id is sent as null, so a client need not tell an empty string from a real one.
    json body = {{field::ID, fed.id.empty() ? json() : json(fed.id)}, {field::LENGTH, fed.length}};
    if (!fed.reason.empty()) body[field::REASON] = fed.reason;
    return answer(fed.status, body);
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::live_list() {
  json games = json::array();
  for (const auto& game : live_.list(wall_clock_ms_()))
    games.push_back({{field::ID, game.id},
                     {field::NAME, game.name},
                     {field::SCORE, game.score},
                     {field::SECONDS, game.seconds},
                     {field::STARTED, iso_date(game.started_ms / 1000)},
                     {field::WATCHERS, game.watchers}});
  return answer(status::OK, {{field::GAMES, games}});
}

// nullopt means that the stream now belongs to `fanout_`, which goes on writing to `sink`; a Reply
// means that nothing was started and the caller must send it.
std::optional<Reply> Board::live_watch(std::string_view id_text, std::string_view from, StreamSink sink) {
  const std::string id(id_text);
  // Asked first so that an unknown game gives "not found"; after that, a missing watcher is
  // reported as too many watchers.
  if (!live_.read(id, 0)) return error(status::NOT_FOUND, "no game in play has that number");
  auto watcher = live_.watch(id);
  if (!watcher)
    return error(status::UNAVAILABLE, "the game has as many watchers as it may; try again later", RETRY_BUSY_SECONDS);
  fanout_.add(std::make_unique<LiveStream>(live_, std::move(watcher), id, stream_offset(from), wall_clock_ms_),
              std::move(sink));
  return std::nullopt;
}

// Answers from settings and constants without the database, so it needs no StoreError handling and
// works while the database is down.
Reply Board::info() const {
  return answer(status::OK,
                {{field::BOARD, "rebote-board"},
                 {field::MAX_BYTES, MAX_REPLAY_BYTES},
                 {field::VERIFIERS, slots_.running_limit()},
                 {field::NOTICE, "A verified score proves that the game followed the rules, not who played it."}});
}

}  // namespace rebote::board
