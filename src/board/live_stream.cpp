// One watcher's stream of a game in play, as server-sent events.
#include "board/live_stream.h"

#include <algorithm>
#include <charconv>

namespace rebote::board {

namespace {

constexpr std::string_view RETRY = "retry: 2000\n\n";  // a watcher cut off tries again after two seconds
constexpr std::string_view KEEP_ALIVE_COMMENT = ": still here\n\n";

}  // namespace

std::string sse_event(std::string_view event, std::string_view data, std::optional<std::size_t> id) {
  std::string text = "event: " + std::string(event) + "\n";
  if (id) text += "id: " + std::to_string(*id) + "\n";
  if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
  for (;;) {
    const std::size_t end = data.find('\n');
    text += "data: " + std::string(data.substr(0, end)) + "\n";
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  return text + "\n";
}

std::size_t stream_offset(std::string_view text) {
  std::size_t offset = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
  return error == std::errc() && end == text.data() + text.size() ? offset : 0;
}

std::optional<std::string> LiveStream::next() {
  if (ended_) return std::nullopt;
  std::string out;
  if (!started_) {
    out = RETRY;
    started_ = true;
  }
  const auto keep_alive_at = std::chrono::steady_clock::now() + KEEP_ALIVE;
  for (;;) {
    games_.sweep(clock_());
    const auto held = games_.read(id_, sent_);
    if (!held) {
      ended_ = true;
      return out + sse_event("end", "the game is no longer followed", std::nullopt);
    }
    if (sent_ > held->length) {  // an offset from another game of that number, or a board started since
      sent_ = 0;
      continue;
    }
    if (!held->text.empty()) {
      sent_ = held->length;
      out += sse_event("keys", held->text, sent_);
    }
    if (tick_sent_ != held->tick) {
      tick_sent_ = held->tick;
      out += sse_event("tick", std::to_string(held->tick), sent_);
    }
    if (held->end != LiveEnd::none) {
      ended_ = true;
      return out + sse_event("end", live_end_text(held->end), std::nullopt);
    }
    if (!out.empty()) return out;
    const auto now = std::chrono::steady_clock::now();
    if (now >= keep_alive_at) return std::string(KEEP_ALIVE_COMMENT);
    games_.wait(id_, sent_, *tick_sent_, std::min(keep_alive_at, now + SWEEP_EVERY));
    if (games_.stopping()) {
      ended_ = true;
      return sse_event("end", "the board is stopping", std::nullopt);
    }
  }
}

}  // namespace rebote::board
