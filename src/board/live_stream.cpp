// One watcher's stream of a game in play, as server-sent events, and the thread that feeds every watcher.
#include "board/live_stream.h"

#include <algorithm>
#include <charconv>

namespace rebote::board {

namespace {

// Turns a game's growing text into server-sent events, each stream remembering how many bytes and
// which tick it has sent. due() never waits for news: it gives the bytes to send, an empty string
// when there are none, or nullopt once the stream is over. next() wraps it in a blocking loop for
// one stream, while LiveFanout calls it for many from a single thread.
constexpr std::string_view RETRY = "retry: 2000\n\n";  // a watcher cut off tries again after two seconds
constexpr std::string_view KEEP_ALIVE_COMMENT = ": still here\n\n";

}  // namespace

std::string sse_event(std::string_view event, std::string_view data, std::optional<std::size_t> id) {
  std::string text = "event: " + std::string(event) + "\n";
  if (id) text += "id: " + std::to_string(*id) + "\n";
  if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
  // Runs at least once, even for empty data, because browsers drop an event without a data line.
  // "a\nb\n" becomes two data lines, and the closing blank line ends the event.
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
  // The whole text must be a number in range; "", "12x" or "-1" mean starting from byte 0.
  return error == std::errc() && end == text.data() + text.size() ? offset : 0;
}

std::optional<std::string> LiveStream::due(SteadyTime now) {
  if (ended_) return std::nullopt;
  std::string out;
  if (!last_output_) out = RETRY;
  const auto held = games_.read(id_, sent_);
  if (!held || games_.stopping()) {
    ended_ = true;
    return out + sse_event("end", held ? "the board is stopping" : "the game is no longer followed", std::nullopt);
  }
  if (sent_ > held->length) {  // an offset from another game of that number, or a board started since
    // Recurses once at most, as 0 cannot exceed a length. `out` is dropped, but last_output_ is
    // still unset on a first call, so RETRY is written again.
    sent_ = 0;
    return due(now);
  }
  if (!held->text.empty()) {
    sent_ = held->length;
    // The id is the byte offset reached, which a reconnecting client hands back to resume there.
    out += sse_event("keys", held->text, sent_);
  }
  if (tick_sent_ != held->tick) {
    tick_sent_ = held->tick;
    out += sse_event("tick", std::to_string(held->tick), sent_);
  }
  if (held->end != LiveEnd::none) {
    ended_ = true;
    out += sse_event("end", live_end_text(held->end), std::nullopt);
  }
  if (out.empty() && now - *last_output_ >= KEEP_ALIVE) out = KEEP_ALIVE_COMMENT;
  if (!out.empty()) last_output_ = now;
  return out;
}

std::optional<std::string> LiveStream::next() {
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    games_.sweep(clock_());
    // Read before due(), so that keys arriving after its look at the game cut the wait short.
    const uint64_t seen = games_.changes();
    auto bytes = due(now);
    if (!bytes || !bytes->empty()) return bytes;
    games_.wait_for_change(seen, std::min(*last_output_ + KEEP_ALIVE, now + SWEEP_EVERY));
  }
}

LiveFanout::LiveFanout(LiveGames& games, LiveStream::Clock clock)
    : games_(games), clock_(std::move(clock)), thread_([this] { run(); }) {}

LiveFanout::~LiveFanout() {
  {
    // The flag is set before games_.stop() wakes the thread, so its next feed_all() returns false.
    // Once joined, feeds_ needs no lock.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  games_.stop();
  thread_.join();
  for (Feed& feed : feeds_) feed.sink.close();
}

void LiveFanout::add(std::unique_ptr<LiveStream> stream, StreamSink sink) {
  {
    const std::lock_guard lock(mutex_);
    feeds_.push_back({std::move(stream), std::move(sink)});
  }
  games_.nudge();
}

std::size_t LiveFanout::streams() {
  const std::lock_guard lock(mutex_);
  return feeds_.size();
}

// Every stream given what is due; those ended, or whose client has gone, closed and dropped.
bool LiveFanout::feed_all() {
  const auto now = std::chrono::steady_clock::now();
  // Held while due() locks the LiveGames mutex, so the two must never be taken in the opposite
  // order.
  const std::lock_guard lock(mutex_);
  if (stopping_) return false;
  std::erase_if(feeds_, [&](Feed& feed) {
    const auto bytes = feed.stream->due(now);
    // A stream that has just sent its end event is dropped on the next round, when due() gives
    // nullopt.
    const bool gone = !bytes || (!bytes->empty() && !feed.sink.push(*bytes));
    if (gone) feed.sink.close();
    return gone;
  });
  return true;
}

void LiveFanout::run() {
  for (;;) {
    games_.sweep(clock_());
    const uint64_t seen = games_.changes();
    if (!feed_all()) return;
    games_.wait_for_change(seen, std::chrono::steady_clock::now() + LiveStream::SWEEP_EVERY);
  }
}

}  // namespace rebote::board
