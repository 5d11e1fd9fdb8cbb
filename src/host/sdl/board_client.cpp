// The window's side of a world table: a start token asked for when a game starts, the finished game's replay
// sent, and what the board said, each off the main flow, bounded in time and given up at a stop.
#include "host/sdl/board_client.h"

#include <curl/curl.h>

#include <functional>

#include "board_api/board_api.h"

namespace rebote {

namespace {

constexpr size_t MAX_ANSWER_BYTES = 16 * 1024;
constexpr size_t MAX_REASON_CHARS = 80;

size_t keep_answer(char* bytes, size_t size, size_t count, void* answer) {
  auto& body = *static_cast<std::string*>(answer);
  const size_t length = size * count;
  if (body.size() + length > MAX_ANSWER_BYTES) return 0;  // more than any answer of a board: given up
  body.append(bytes, length);
  return length;
}

int keep_going(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

// Printable ASCII only, cut short: the board's words go to the title bar and the terminal.
std::string printable(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c >= ' ' && c <= '~') out.push_back(c);
  }
  return out.size() > MAX_REASON_CHARS ? out.substr(0, MAX_REASON_CHARS) + "..." : out;
}

}  // namespace

std::string submission_notice(long http_status, const std::string& body, const std::string& failure) {
  if (!failure.empty()) return "the world table did not answer: " + printable(failure);
  const auto answer = board_api::read_submission(body);
  if (answer && answer->accepted) {
    const std::string rank = answer->rank ? ", rank " + std::to_string(*answer->rank) : "";
    const std::string live = answer->live ? ", played live" : "";
    return "the world table took the game" + rank + live;
  }
  if (answer && !answer->reason.empty()) return "the world table refused the game: " + printable(answer->reason);
  return "the world table refused the game (HTTP " + std::to_string(http_status) + ")";
}

BoardClient::BoardClient(std::string base_url) : base_url_(std::move(base_url)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

BoardClient::~BoardClient() {
  stopping_ = true;
  for (std::thread& thread : threads_) thread.join();
}

void BoardClient::run(std::function<void()> work) { threads_.emplace_back(std::move(work)); }

BoardClient::Answer BoardClient::post(const std::string& path, const std::string& body,
                                      const std::string& token) const {
  Answer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    answer.failure = "no HTTP client";
    return answer;
  }
  char error[CURL_ERROR_SIZE] = "";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain; charset=utf-8");
  if (!token.empty())
    headers = curl_slist_append(headers, (std::string(board_api::TOKEN_HEADER) + ": " + token).c_str());
  const std::string url = base_url_ + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(REQUEST_LIMIT.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(CONNECT_LIMIT.count()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_answer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, keep_going);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&stopping_));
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

void BoardClient::game_started() {
  uint64_t game = 0;
  {
    const std::lock_guard lock(mutex_);
    game = ++game_;
    token_.clear();
  }
  run([this, game] {
    const Answer answer = post(std::string(board_api::TOKEN_PATH), "", "");
    const std::string token =
        answer.status == board_api::status::OK ? printable(board_api::read_token(answer.body).value_or("")) : "";
    const std::lock_guard lock(mutex_);
    if (game == game_) token_ = token;  // a token come late for a game long over is dropped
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
    const std::string notice = submission_notice(answer.status, answer.body, answer.failure);
    const std::lock_guard lock(mutex_);
    notice_ = notice;
  });
}

std::optional<std::string> BoardClient::take_notice() {
  const std::lock_guard lock(mutex_);
  std::optional<std::string> notice;
  notice.swap(notice_);
  return notice;
}

}  // namespace rebote
