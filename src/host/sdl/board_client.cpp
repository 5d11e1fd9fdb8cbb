// The window's side of a world table: a start token asked for when a game starts, the finished game's replay
// sent, and what the board said, each off the main flow, bounded in time and given up at a stop.
#include "host/sdl/board_client.h"

#include <curl/curl.h>

#include <functional>

#include "board_api/board_api.h"
#include "session/stop_signal.h"

namespace rebote {

namespace {

constexpr size_t MAX_ANSWER_BYTES = 16 * 1024;
constexpr size_t MAX_REASON_CHARS = 80;

// libcurl hands over the answer piece by piece. Returning a count other than the piece's length
// makes it abort the transfer, which `post` then reports as a failure.
size_t keep_answer(char* bytes, size_t size, size_t count, void* answer) {
  auto& body = *static_cast<std::string*>(answer);
  const size_t length = size * count;
  if (body.size() + length > MAX_ANSWER_BYTES) return 0;  // more than any answer of a board: given up
  body.append(bytes, length);
  return length;
}

// Nonzero gives the request up: at the client's stop, or without a client at a stop signal.
int keep_going(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  if (stopping == nullptr) return stop_signal() != 0 ? 1 : 0;
  return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

// Printable ASCII only, cut short: the board's words go to the title bar and the terminal.
std::string printable(std::string text) {
  std::string out;
  for (const char c : text) {
    // Bytes of non-ASCII characters fall outside this range whether char is signed or not, and
    // line breaks are dropped too.
    if (c >= ' ' && c <= '~') out.push_back(c);
  }
  return out.size() > MAX_REASON_CHARS ? out.substr(0, MAX_REASON_CHARS) + "..." : out;
}

}  // namespace

std::string submission_notice(long http_status, const std::string& body, const std::string& failure,
                              const WindowNotices& words) {
  if (!failure.empty()) return words.board_no_answer + ": " + printable(failure);
  const auto answer = board_api::read_submission(body);
  if (answer && answer->accepted) {
    const std::string rank = answer->rank ? ", " + words.board_rank + " " + std::to_string(*answer->rank) : "";
    const std::string live = answer->live ? ", " + words.board_live : "";
    return words.board_took + rank + live;
  }
  if (answer && !answer->reason.empty()) return words.board_refused + ": " + printable(answer->reason);
  return words.board_refused + " (HTTP " + std::to_string(http_status) + ")";
}

BoardClient::BoardClient(std::string base_url, WindowNotices words)
    : base_url_(std::move(base_url)), words_(std::move(words)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

BoardClient::~BoardClient() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    live_wanted_.notify_all();
  }
  if (live_thread_.joinable()) live_thread_.join();
  for (std::thread& thread : threads_) thread.join();
}

// The list has no lock, so games must be started and finished from one thread. Ended threads stay
// in it until the destructor joins them.
void BoardClient::run(std::function<void()> work) { threads_.emplace_back(std::move(work)); }

namespace {

// One request, bounded in time and given up when `stopping` turns true: a POST of `body`, or a GET without one.
BoardClient::Answer request(const std::string& url, const std::string* body, const std::vector<std::string>& head_lines,
               const std::atomic<bool>* stopping) {
  BoardClient::Answer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    answer.failure = "no HTTP client";
    return answer;
  }
  char error[CURL_ERROR_SIZE] = "";
  curl_slist* headers = nullptr;
  for (const std::string& line : head_lines) headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(BoardClient::REQUEST_LIMIT.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(BoardClient::CONNECT_LIMIT.count()));
  if (body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_answer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, keep_going);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stopping));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) {
    answer.failure = *error != '\0' ? error : curl_easy_strerror(result);
  } else {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace

BoardClient::Answer BoardClient::post(const std::string& path, const std::string& body, const std::string& token,
                                      const std::vector<std::string>& headers) const {
  std::vector<std::string> lines = {"Content-Type: text/plain; charset=utf-8"};
  if (!token.empty()) lines.push_back(std::string(board_api::TOKEN_HEADER) + ": " + token);
  lines.insert(lines.end(), headers.begin(), headers.end());
  return request(base_url_ + path, &body, lines, &stopping_);
}

std::optional<uint32_t> BoardClient::daily_state(const std::string& base_url, std::string& date,
                                                 std::string& failure) {
  std::string base = base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const Answer answer = request(base + std::string(board_api::DAILY_PATH), nullptr, {}, nullptr);
  if (!answer.failure.empty()) {
    failure = printable(answer.failure);
    return std::nullopt;
  }
  const auto daily = answer.status == board_api::status::OK ? board_api::read_daily(answer.body) : std::nullopt;
  if (!daily) {
    const auto reason = board_api::read_reason(answer.body);
    failure = "HTTP " + std::to_string(answer.status) + (reason ? ": " + printable(*reason) : "");
    return std::nullopt;
  }
  date = printable(daily->date);
  return daily->random_state;
}

void BoardClient::game_progress(std::string replay, uint64_t tick) {
  const std::lock_guard lock(mutex_);
  if (live_.off) return;
  live_.replay = std::move(replay);
  live_.tick = tick;
  live_.pending = true;
  if (!live_thread_.joinable()) live_thread_ = std::thread([this] { send_live(); });
  live_wanted_.notify_all();
}

// The live sender: what the board does not hold of the game in play, once its token has come, a batch at a time.
void BoardClient::send_live() {
  std::unique_lock lock(mutex_);
  for (;;) {
    live_wanted_.wait(lock, [&] { return stopping_ || (live_.pending && !live_.off && !token_.empty()); });
    if (stopping_) return;
    live_.pending = false;
    const uint64_t game = game_;
    const std::string token = token_;
    const std::size_t sent = std::min(live_.sent, live_.replay.size());
    const std::string batch = live_.replay.substr(sent);
    const std::vector<std::string> headers = {
        std::string(board_api::LIVE_OFFSET_HEADER) + ": " + std::to_string(sent),
        std::string(board_api::LIVE_TICK_HEADER) + ": " + std::to_string(live_.tick)};
    lock.unlock();
    const Answer answer = post(std::string(board_api::LIVE_PATH), batch, token, headers);
    lock.lock();
    if (game != game_) continue;  // another game has started since
    const auto fed = board_api::read_live_fed(answer.body);
    const bool follows = answer.failure.empty() && (answer.status == board_api::status::OK ||
                                                    answer.status == board_api::status::DUPLICATE);
    if (follows && fed && fed->length >= 0) {
      live_.sent = static_cast<std::size_t>(fed->length);  // on 409 too: where the board stands
    } else if (answer.failure.empty() && answer.status != board_api::status::TOO_MANY &&
               answer.status != board_api::status::UNAVAILABLE) {
      live_.off = true;  // dropped, beyond a bound, or a board that follows no live games
    }
  }
}

void BoardClient::game_started() {
  uint64_t game = 0;
  {
    const std::lock_guard lock(mutex_);
    game = ++game_;
    token_.clear();
    live_ = Live{};
  }
  run([this, game] {
    const Answer answer = post(std::string(board_api::TOKEN_PATH), "", "");
    const std::string token =
        answer.status == board_api::status::OK ? printable(board_api::read_token(answer.body).value_or("")) : "";
    const std::lock_guard lock(mutex_);
    if (game == game_) token_ = token;  // a token come late for a game long over is dropped
    live_wanted_.notify_all();
  });
}

void BoardClient::game_finished(std::string replay) {
  std::string token;
  {
    const std::lock_guard lock(mutex_);
    token = token_;
  }
  run([this, replay = std::move(replay), token] {
    const Answer answer = post(std::string(board_api::SUBMIT_PATH), replay, token);
    if (stopping_) return;
    BoardNotice notice{submission_notice(answer.status, answer.body, answer.failure, english_),
                       submission_notice(answer.status, answer.body, answer.failure, words_)};
    const std::lock_guard lock(mutex_);
    notice_ = std::move(notice);
  });
}

std::optional<BoardNotice> BoardClient::take_notice() {
  const std::lock_guard lock(mutex_);
  std::optional<BoardNotice> notice;
  notice.swap(notice_);
  return notice;
}

}  // namespace rebote
