// The world table's wire format, one for the board and its clients: paths, headers, fields, statuses, the
// error shape, and the answers read and written as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rebote::board_api {

// Paths.
inline constexpr std::string_view TOKEN_PATH = "/api/token";    // POST: a start token
inline constexpr std::string_view SUBMIT_PATH = "/api/submit";  // POST: a replay's text as the body
inline constexpr std::string_view TOP_PATH = "/api/top";        // GET ?category=...&count=N
inline constexpr std::string_view REPLAY_PATH = "/api/replay/";  // GET, followed by an entry's number
inline constexpr std::string_view INFO_PATH = "/api/info";      // GET: what a page looks for
inline constexpr std::string_view DAILY_PATH = "/api/daily";    // GET: today's date and random state
inline constexpr std::string_view DAYS_PATH = "/api/days";      // GET ?count=N: the days drawn, each's winner
inline constexpr std::string_view LIVE_PATH = "/api/live";      // POST: a live batch; GET: the games in play
inline constexpr std::string_view LIVE_GAME_PATH = "/api/live/";  // GET, followed by a game's id: its stream

// Request headers and parameters.
inline constexpr std::string_view TOKEN_HEADER = "X-Rebote-Token";
inline constexpr std::string_view FORWARDED_FOR_HEADER = "X-Forwarded-For";
inline constexpr std::string_view CATEGORY_PARAM = "category";
inline constexpr std::string_view COUNT_PARAM = "count";
inline constexpr std::string_view UNASSISTED = "unassisted";
inline constexpr std::string_view ASSISTED = "assisted";
inline constexpr std::string_view DAILY = "daily";           // a category: a day's table, with `date`
inline constexpr std::string_view DATE_PARAM = "date";       // YYYY-MM-DD
// A live batch's headers: the bytes of the replay before its body, the clock tick its game has reached, and
// "1" on the game's last batch. The start token goes in TOKEN_HEADER.
inline constexpr std::string_view LIVE_OFFSET_HEADER = "X-Rebote-Offset";
inline constexpr std::string_view LIVE_TICK_HEADER = "X-Rebote-Tick";
inline constexpr std::string_view LIVE_LAST_HEADER = "X-Rebote-Last";
inline constexpr std::string_view LAST_EVENT_ID_HEADER = "Last-Event-ID";
inline constexpr std::string_view FROM_PARAM = "from";  // a stream's start when no Last-Event-ID is sent

// Answer headers.
inline constexpr std::string_view RETRY_AFTER_HEADER = "Retry-After";  // whole seconds, with 429 and 503
inline constexpr std::string_view JSON_TYPE = "application/json";
inline constexpr std::string_view REPLAY_TYPE = "text/plain; charset=utf-8";
inline constexpr std::string_view EVENT_STREAM_TYPE = "text/event-stream";

// Fields of the answers' JSON objects.
namespace field {
inline constexpr const char* TOKEN = "token";
inline constexpr const char* ACCEPTED = "accepted";
inline constexpr const char* RANK = "rank";
inline constexpr const char* REASON = "reason";  // every error's one field: {"reason": "..."}
inline constexpr const char* ID = "id";
inline constexpr const char* LIVE = "live";
inline constexpr const char* SCORE = "score";
inline constexpr const char* NAME = "name";
inline constexpr const char* CATEGORY = "category";
inline constexpr const char* FINGERPRINT = "fingerprint";
inline constexpr const char* GAMES = "games";
inline constexpr const char* PHASES = "phases";
inline constexpr const char* LIVES = "lives";
inline constexpr const char* SECONDS = "seconds";
inline constexpr const char* DATE = "date";
inline constexpr const char* BOARD = "board";
inline constexpr const char* MAX_BYTES = "max_bytes";
inline constexpr const char* VERIFIERS = "verifiers";
inline constexpr const char* NOTICE = "notice";
inline constexpr const char* ASSISTED = "assisted";
inline constexpr const char* DAILY = "daily";  // a day's game: {date, late[, rank]}
inline constexpr const char* LATE = "late";
inline constexpr const char* RANDOM_STATE = "random_state";
inline constexpr const char* WINNER = "winner";
inline constexpr const char* TODAY = "today";
inline constexpr const char* DAYS = "days";
inline constexpr const char* LENGTH = "length";
inline constexpr const char* STARTED = "started";
inline constexpr const char* WATCHERS = "watchers";
inline constexpr const char* STREAM_AGREES = "stream_agrees";
}  // namespace field

// Statuses the board answers with.
namespace status {
inline constexpr int OK = 200;
inline constexpr int BAD_REQUEST = 400;  // empty or malformed request
inline constexpr int NOT_FOUND = 404;
inline constexpr int WRONG_METHOD = 405;
inline constexpr int TOO_SLOW = 408;       // the request did not arrive within its deadline
inline constexpr int DUPLICATE = 409;      // the same game is in the table already
inline constexpr int TOO_LARGE = 413;      // the body is over the replay's cap
inline constexpr int INVALID_GAME = 422;   // the replay is not a valid game: the player's fault alone
inline constexpr int TOO_MANY = 429;       // the address's rate, with Retry-After
inline constexpr int HEAD_TOO_LARGE = 431;  // the request's head is over its bytes or lines
inline constexpr int SERVER_FAULT = 500;   // the board's own fault, never the replay's
inline constexpr int UNAVAILABLE = 503;    // busy or its database unreachable, with Retry-After
}  // namespace status

// Where a day's game stands: its day, whether it came after the day closed, its rank in the day's table.
struct DailyPlace {
  std::string date;
  bool late = false;
  std::optional<int64_t> rank;
};

// The answer to a submission: every field is there whatever the outcome; the game's figures only when the
// replay was a valid game (accepted, or a duplicate).
struct SubmissionAnswer {
  bool accepted = false;
  std::optional<int64_t> rank;
  std::string reason;
  std::optional<int64_t> id;
  bool live = false;
  std::optional<int> score;
  std::string name;
  std::string category;
  std::string fingerprint;
  std::optional<bool> stream_agrees;  // the game came live too: whether its stream and its replay agree
  std::optional<DailyPlace> daily;    // a day's game
};

std::string write_submission(const SubmissionAnswer& answer);
// nullopt when the body is not a JSON object.
std::optional<SubmissionAnswer> read_submission(std::string_view body);

// An error's body, {"reason": ...}, and its reason read back (nullopt when there is none).
std::string write_error(std::string_view reason);
std::optional<std::string> read_reason(std::string_view body);

// Today's game: {"date": "YYYY-MM-DD", "random_state": N}.
struct Daily {
  std::string date;
  uint32_t random_state = 0;
};
std::optional<Daily> read_daily(std::string_view body);

// The answer to a live batch: the game's id and the bytes the board holds.
struct LiveFed {
  std::string id;
  int64_t length = 0;
};
std::optional<LiveFed> read_live_fed(std::string_view body);

std::string write_token(std::string_view token);
std::optional<std::string> read_token(std::string_view body);

}  // namespace rebote::board_api
