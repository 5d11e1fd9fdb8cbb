// The world table's requests, apart from HTTP: tokens, verified submissions, the best games, replays.
#include "host/board/board.h"

#include <sys/random.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace rebote::board {

namespace {

using nlohmann::json;

// Answers the table's requests with a status and a body, turning database failures into a 500
// reply. A submission passes the address's rate limit, the size checks and a wait for a
// verification slot before its replay is verified, and only a valid game reaches store_verified.
// What is stored there comes from the verifier's result, not from claims by the sender. Rate
// limits and slot waits run on the steady clock, while tokens and submission dates use the wall
// clock given to the constructor, so the time between the two can be measured.
constexpr int RETRY_BUSY_SECONDS = 2;
constexpr std::size_t TOKEN_BYTES = 16;

// Gives 32 hexadecimal digits for 16 random bytes.
std::string random_token() {
  std::array<unsigned char, TOKEN_BYTES> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may deliver fewer bytes than asked for, so the loop continues behind those already
    // filled.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) throw StoreError("the system gave no random bytes for a token");
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    // High half first, so the byte 167 becomes "a7".
    token += HEX[byte >> 4];
    token += HEX[byte & 15];
  }
  return token;
}

std::string iso_date(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  // The text takes 20 characters for a four-digit year, such as 1970-01-01T00:00:00Z for 0, so 32
  // leaves room for the closing null.
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

const char* category_of(bool assisted) { return assisted ? "assisted" : "unassisted"; }

// The answer to a submission: the same fields whatever the outcome.
json submission(bool accepted, const std::string& reason) {
  return {{"accepted", accepted}, {"rank", nullptr}, {"reason", reason}, {"id", nullptr}, {"live", false}};
}

Reply answer(int status, const json& body, std::optional<int> retry_after = std::nullopt) {
  // Invalid UTF-8 in a string is replaced; by default dump would throw on it, and a name from a
  // replay could then break the answer.
  return {status, body.dump(-1, ' ', false, json::error_handler_t::replace), retry_after};
}

Reply store_failed(const StoreError& error) {
  // The database's own message goes to the error output only; the caller gets a general sentence.
  std::fprintf(stderr, "rebote-board: %s\n", error.what());
  return answer(500, submission(false, "the table's database failed; try again later"));
}

}  // namespace

std::optional<int64_t> parse_entry_id(std::string_view text) {
  int64_t id = 0;
  // from_chars skips no spaces and takes no plus sign. It stops at the first character that
  // doesn't fit, so "12x" fails the end test, a number too large for 64 bits sets the error, and
  // "-5" parses but fails the test for a positive id.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

Board::Board(Store& store, const BoardSettings& settings, Clock wall_clock_ms)
    : store_(store),
      slots_(settings.verify_running, settings.verify_waiting),
      submit_rate_(settings.submits_per_minute, settings.submit_burst),
      token_rate_(settings.tokens_per_minute, settings.token_burst),
      wall_clock_ms_(std::move(wall_clock_ms)) {}

Reply Board::refused(int status, const std::string& reason) { return answer(status, submission(false, reason)); }

Reply Board::issue_token(const std::string& address) {
  if (const auto wait = token_rate_.admit(address, std::chrono::steady_clock::now()))
    return answer(429, {{"reason", "too many tokens asked for from this address; wait a little"}}, wait);
  try {
    const auto token = random_token();
    const int64_t now = wall_clock_ms_();
    // The last argument is the moment three hours ago; a token issued before it has outlived
    // TOKEN_LIFETIME_MS.
    store_.add_token(token, now, now - TOKEN_LIFETIME_MS);
    return answer(200, {{"token", token}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::submit(const std::string& address, std::string_view replay, const std::string& token,
                    SteadyTime deadline) {
  // Counted before anything else is looked at, so empty, oversized and invalid submissions use up
  // the address's allowance too.
  if (const auto wait = submit_rate_.admit(address, std::chrono::steady_clock::now()))
    return answer(429, submission(false, "too many games sent from this address; wait a little"), wait);
  if (replay.empty()) return refused(400, "the request holds no replay: send a replay's text as the body");
  // Exactly 65536 bytes still pass.
  if (replay.size() > MAX_REPLAY_BYTES) return refused(413, "the replay is larger than 64 KiB");
  VerifyResult result;
  switch (slots_.enter(deadline)) {
    case VerifySlots::Entry::full:
      return answer(503, submission(false, "the board is busy verifying other games; try again shortly"),
                    RETRY_BUSY_SECONDS);
    case VerifySlots::Entry::timed_out:
      return answer(503, submission(false, "the board was too busy to verify the game in time; try again"),
                    RETRY_BUSY_SECONDS);
    case VerifySlots::Entry::granted: {
      // Gives the slot back at the end of this case, also when verification throws. The database
      // work below therefore holds no slot.
      const VerifySlot slot(slots_);
      result = verify_replay(replay, VerifyLimits{});
      break;
    }
  }
  // The token has not been touched yet, so a refused replay leaves it in the store for another
  // try.
  if (!result.valid) return refused(422, "the replay is not a valid game: " + result.reason);
  return store_verified(result, replay, token);
}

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
    // One reading serves both the stored date, in seconds, and the live decision, in milliseconds,
    // so the two agree.
    const int64_t now = wall_clock_ms_();
    game.submitted_at = now / 1000;
    // Without a token, or when the store returns no issue time for it, played_live is not asked
    // and live keeps its initial value. This must come before add, which is handed the finished
    // row.
    if (!token.empty())
      if (const auto issued = store_.take_token(token)) game.live = played_live(*issued, now, result.game_seconds);
    const auto added = store_.add(game, std::string(replay));
    // A duplicate starts out as not accepted; its reason is filled in below.
    json body = submission(added.outcome == AddOutcome::added, "");
    body["id"] = added.id;
    body["score"] = result.score;
    body["name"] = result.name;
    body["category"] = category_of(result.assisted);
    body["fingerprint"] = result.fingerprint;
    // The caller still learns the id, score and category, while rank stays null and live stays
    // false, as submission set them.
    if (added.outcome == AddOutcome::duplicate) {
      body["reason"] = "this game is in the table already";
      return answer(409, body);
    }
    body["live"] = game.live;
    // Asked after the game is added, since the rank is looked up by its new id. Without a rank the
    // field stays null.
    const auto rank = store_.rank(added.id);
    if (rank) body["rank"] = *rank;
    return answer(200, body);
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::top(std::string_view category, std::string_view count) {
  if (category != "unassisted" && category != "assisted")
    return answer(400, {{"reason", "category must be unassisted or assisted"}});
  int limit = DEFAULT_TOP_COUNT;
  if (!count.empty()) {
    // The entry number's rules suit a count as well: "0", "-3" and "ten" are refused.
    const auto asked = parse_entry_id(count);
    if (!asked) return answer(400, {{"reason", "count must be a whole number from 1"}});
    // The limit is applied in 64 bits before narrowing, so 5000000000 becomes 500 and cannot
    // overflow the int.
    limit = static_cast<int>(std::min<int64_t>(*asked, MAX_TOP_COUNT));
  }
  try {
    // Made an array explicitly, so a category without games answers [] and not null.
    json games = json::array();
    int rank = 0;
    // Ranks follow the order of the store's list, so equal scores still get different numbers. One
    // tick is 65536 / 1193182 seconds, about 0.055, which makes 1000 ticks about 54.9 seconds.
    for (const auto& game : store_.top(category == "assisted", limit))
      games.push_back({{"rank", ++rank},
                       {"id", game.id},
                       {"name", game.name},
                       {"score", game.score},
                       {"phases", game.phases},
                       {"lives", game.lives},
                       {"live", game.live},
                       {"seconds", static_cast<double>(game.game_ticks) * 65536.0 / 1193182.0},
                       {"date", iso_date(game.submitted_at)},
                       {"fingerprint", game.fingerprint}});
    return answer(200, {{"category", category}, {"games", games}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::replay(std::string_view id_text) {
  const auto id = parse_entry_id(id_text);
  if (!id) return answer(400, {{"reason", "an entry's number is a whole number from 1"}});
  try {
    // The one answer whose body is not JSON: the stored text is moved out as it is, without
    // passing through answer.
    if (auto text = store_.replay(*id)) return {200, std::move(*text), std::nullopt};
    return answer(404, {{"reason", "no listed game has that number"}});
  } catch (const StoreError& error) {
    return store_failed(error);
  }
}

Reply Board::info() const {
  // The limits come from the values in force, so a client can check a replay's size before sending
  // it.
  return answer(200, {{"board", "rebote-board"},
                      {"max_bytes", MAX_REPLAY_BYTES},
                      {"verifiers", slots_.running_limit()},
                      {"notice", "A verified score proves that the game followed the rules, not who played it."}});
}

}  // namespace rebote::board
