// The board over HTTP: the JSON API and the page, every request under a deadline, bodies read through a cap.
#include "board/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace rebote::board {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds ANSWER_TIME{5000};  // from the answer's first byte to its last
constexpr std::size_t KEEP_ALIVE_REQUESTS = 100;
constexpr milliseconds STOP_CHECK_INTERVAL{200};  // how soon an idle connection notices the board stopping
constexpr std::size_t READ_BUFFER_BYTES = 4096;
constexpr std::size_t HEADROOM_BYTES = 1024;  // beyond a replay's cap, for the library's own limit

// A connection's socket read and written only until a deadline: a client that trickles bytes gets cut off.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int sock, SteadyTime deadline) : sock_(sock), deadline_(deadline) {}

  bool is_readable() const override { return filled_ > used_ || wait(POLLIN, deadline_); }
  bool is_writable() const override { return wait(POLLOUT, answer_deadline()); }

  ssize_t read(char* ptr, size_t size) override {
    if (used_ == filled_) {
      if (!wait(POLLIN, deadline_)) return -1;
      ssize_t got;
      do got = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      used_ = 0;
      filled_ = static_cast<std::size_t>(got);
    }
    const std::size_t taken = std::min(size, filled_ - used_);
    std::copy_n(buffer_.data() + used_, taken, ptr);
    used_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT, answer_deadline())) return -1;
    ssize_t sent;
    do sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(getsockname, ip, port); }
  socket_t socket() const override { return sock_; }

  bool past_deadline() const { return steady_clock::now() >= deadline_; }
  // A streamed answer: each write has its own time, and a client that reads too slowly is cut off.
  void stream_answer() { streaming_ = true; }
  SteadyTime deadline() const { return deadline_; }

 private:
  // The answer has its own time from its first byte written: a request's verification may have taken up its
  // deadline, and a client that reads slowly is cut off all the same.
  SteadyTime answer_deadline() const {
    if (!answer_started_ || streaming_) answer_started_ = steady_clock::now();
    return *answer_started_ + ANSWER_TIME;
  }

  // Waits for the socket to be ready until `until`; false when the time is up or the socket failed.
  bool wait(short events, SteadyTime until) const {
    for (;;) {
      const auto left = std::chrono::ceil<milliseconds>(until - steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd watched{sock_, events, 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (ready > 0) return (watched.revents & (events | POLLHUP | POLLERR)) != 0;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  template <typename Lookup>
  void address_of(Lookup lookup, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    ip.clear();
    port = 0;
    if (lookup(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (address.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
      inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size());
      port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
      inet_ntop(AF_INET6, &in6->sin6_addr, text.data(), text.size());
      port = ntohs(in6->sin6_port);
    }
    ip = text.data();
  }

  int sock_;
  SteadyTime deadline_;
  std::array<char, READ_BUFFER_BYTES> buffer_{};
  std::size_t used_ = 0;
  std::size_t filled_ = 0;
  mutable std::optional<SteadyTime> answer_started_;
  bool streaming_ = false;
};

// A watcher's stream handed from the board's fan-out to the connection's thread: bytes queued up to a cap
// (beyond, the watcher reads too slowly and is cut off), and the end.
class QueuedStream {
 public:
  static constexpr std::size_t MAX_QUEUED_BYTES = 256 * 1024;
  bool push(std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    if (closed_ || queued_.size() + bytes.size() > MAX_QUEUED_BYTES) return false;
    queued_ += bytes;
    ready_.notify_all();
    return true;
  }
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  // What is queued, waiting for it up to `wait`; nullopt once closed and sent.
  std::optional<std::string> take(milliseconds wait) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return closed_ || !queued_.empty(); });
    if (queued_.empty() && closed_) return std::nullopt;
    return std::exchange(queued_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::string queued_;
  bool closed_ = false;
};

// What a handler tells the connection it runs on.
struct ConnectionState {
  DeadlineStream* stream = nullptr;
  bool close_after = false;  // the request's body was not read to its end
};
thread_local ConnectionState* current_connection = nullptr;
thread_local bool shedding_connection = false;

void close_after_answer(httplib::Response& res) {
  if (current_connection) current_connection->close_after = true;
  res.set_header("Connection", "close");
}

// Connection threads with a bounded line of connections waiting for one; beyond it a connection is answered
// 503 at once, on the accepting thread.
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t threads, std::size_t pending) : pending_(pending) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }

  void enqueue(std::function<void()> job) override {
    {
      const std::lock_guard lock(mutex_);
      if (!stopping_ && jobs_.size() < pending_) {
        jobs_.push_back(std::move(job));
        ready_.notify_one();
        return;
      }
    }
    shedding_connection = true;
    job();
    shedding_connection = false;
  }

  void shutdown() override {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      ready_.notify_all();
    }
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  const std::size_t pending_;
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
};

void answer_busy_and_close(int sock) {
  static const std::string BODY =
      R"({"accepted":false,"rank":null,"reason":"the board has too many connections; try again shortly","id":null,"live":false})";
  const std::string reply =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 2\r\n"
      "Connection: close\r\nContent-Length: " +
      std::to_string(BODY.size()) + "\r\n\r\n" + BODY;
  (void)::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool readable_within(int sock, milliseconds wait) {
  pollfd watched{sock, POLLIN, 0};
  int ready;
  do ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
  while (ready < 0 && errno == EINTR);
  return ready > 0;
}

void send_reply(httplib::Response& res, const Reply& reply, const char* content_type = "application/json") {
  res.status = reply.status;
  if (reply.retry_after) res.set_header("Retry-After", std::to_string(*reply.retry_after));
  res.set_header("Cache-Control", "no-store");
  res.set_content(reply.body, reply.status == 200 ? content_type : "application/json");
}

}  // namespace

class HttpBoard::Server : public httplib::Server {
 public:
  Server(Board& board, const HttpSettings& settings) : board_(board), settings_(settings) {
    new_task_queue = [this] { return new BoundedPool(settings_.threads, settings_.pending); };
    set_tcp_nodelay(true);
    set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(settings_.idle_timeout).count());
    set_payload_max_length(MAX_REPLAY_BYTES + HEADROOM_BYTES);
    set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
    set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    set_file_extension_and_mimetype_mapping("js", "text/javascript");
    set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) { return refuse_long(req, res); });
    routes();
    if (!settings_.site.empty()) set_mount_point("/", settings_.site.string());
  }

 private:
  // A body announced longer than the cap is refused before a byte of it is read.
  static HandlerResponse refuse_long(const httplib::Request& req, httplib::Response& res) {
    const auto length = req.get_header_value("Content-Length");
    if (length.empty()) return HandlerResponse::Unhandled;
    const bool too_long = length.find_first_not_of("0123456789") != std::string::npos || length.size() > 12 ||
                          std::stoull(length) > MAX_REPLAY_BYTES;
    if (!too_long) return HandlerResponse::Unhandled;
    send_reply(res, Board::refused(413, "the replay is larger than 64 KiB"));
    close_after_answer(res);
    return HandlerResponse::Handled;
  }

  void routes() {
    Post("/api/token", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
      close_after_answer(res);
      send_reply(res, board_.issue_token(req.remote_addr));
    });
    Post("/api/submit", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& read) { submit(req, res, read); });
    Get("/api/top", [this](const httplib::Request& req, httplib::Response& res) {
      send_reply(res, board_.top(req.get_param_value("category"), req.get_param_value("count"),
                                 req.get_param_value("date")));
    });
    Get("/api/daily", [this](const httplib::Request&, httplib::Response& res) { send_reply(res, board_.daily()); });
    Get("/api/days", [this](const httplib::Request& req, httplib::Response& res) {
      send_reply(res, board_.days(req.get_param_value("count")));
    });
    Get(R"(/api/replay/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      send_reply(res, board_.replay(req.matches[1].str()), "text/plain; charset=utf-8");
    });
    Get("/api/info", [this](const httplib::Request&, httplib::Response& res) { send_reply(res, board_.info()); });
    Post("/api/live", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
      live_batch(req, res, read);
    });
    Get("/api/live", [this](const httplib::Request&, httplib::Response& res) { send_reply(res, board_.live_list()); });
    Get(R"(/api/live/([0-9a-f]+))", [this](const httplib::Request& req, httplib::Response& res) { watch(req, res); });
  }

  // A batch of a game in play: its body read through the cap as a replay's is.
  void live_batch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    std::string body;
    const bool whole = read([&](const char* data, std::size_t length) {
      if (body.size() + length > MAX_REPLAY_BYTES) return false;
      body.append(data, length);
      return true;
    });
    if (!whole) {
      close_after_answer(res);
      send_reply(res, Board::refused(body.size() >= MAX_REPLAY_BYTES ? 413 : 400, "the batch could not be read"));
      return;
    }
    send_reply(res, board_.live_feed(req.remote_addr, req.get_header_value("X-Rebote-Token"),
                                     req.get_header_value("X-Rebote-Offset"), req.get_header_value("X-Rebote-Tick"),
                                     req.get_header_value("X-Rebote-Last") == "1", body));
  }

  // A watcher's stream: the board's fan-out queues its events, this connection's thread sends them.
  void watch(const httplib::Request& req, httplib::Response& res) {
    auto queue = std::make_shared<QueuedStream>();
    const std::string from = req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID")
                                                              : req.get_param_value("from");
    const auto refused = board_.live_watch(req.matches[1].str(), from,
                                           {[queue](std::string_view bytes) { return queue->push(bytes); },
                                            [queue] { queue->close(); }});
    if (refused) return send_reply(res, *refused);
    if (current_connection) current_connection->stream->stream_answer();
    close_after_answer(res);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream", [this, queue](std::size_t, httplib::DataSink& sink) {
          for (;;) {
            if (stopping_) return false;
            const auto bytes = queue->take(STOP_CHECK_INTERVAL);
            if (!bytes) {
              sink.done();
              return true;
            }
            if (!bytes->empty()) return sink.write(bytes->data(), bytes->size());
          }
        },
        [queue](bool) { queue->close(); });
  }

  // The body through a capped reader: chunked or not, no more than the cap (and one read's buffer) is read.
  void submit(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    std::string body;
    bool too_large = false;
    const bool whole = read([&](const char* data, std::size_t length) {
      if (body.size() + length > MAX_REPLAY_BYTES) {
        too_large = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (!whole) {
      close_after_answer(res);
      if (too_large)
        send_reply(res, Board::refused(413, "the replay is larger than 64 KiB"));
      else if (current_connection && current_connection->stream->past_deadline())
        send_reply(res, Board::refused(408, "the request took too long to arrive"));
      else
        send_reply(res, Board::refused(400, "the request's body could not be read"));
      return;
    }
    const auto deadline =
        current_connection ? current_connection->stream->deadline() : steady_clock::now() + settings_.request_deadline;
    send_reply(res, board_.submit(req.remote_addr, body, req.get_header_value("X-Rebote-Token"), deadline));
  }

  // One connection: requests one after another, each under its own deadline, kept alive while idle briefly.
  bool process_and_close_socket(socket_t sock) override {
    if (shedding_connection) {
      answer_busy_and_close(sock);
    } else {
      serve_connection(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  void serve_connection(int sock) {
    // No Nagle delay on the answer (its head and body go out in separate writes), whatever the socket inherited.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    for (std::size_t served = 0; served < KEEP_ALIVE_REQUESTS; ++served) {
      if (!next_request_within(sock, settings_.idle_timeout)) return;
      DeadlineStream stream(sock, steady_clock::now() + settings_.request_deadline);
      ConnectionState state{&stream};
      current_connection = &state;
      bool closed = false;
      const bool last = served + 1 == KEEP_ALIVE_REQUESTS;
      const bool ok = process_request(stream, last, closed, nullptr);
      current_connection = nullptr;
      if (!ok || closed || state.close_after || last) return;
    }
  }

  // Waits for a request's first byte, looking up now and then so that a stop does not wait for idle clients.
  bool next_request_within(int sock, milliseconds idle) const {
    for (auto waited = milliseconds(0); waited < idle && !stopping_; waited += STOP_CHECK_INTERVAL)
      if (readable_within(sock, std::min(STOP_CHECK_INTERVAL, idle - waited))) return !stopping_;
    return false;
  }

 public:
  // The library's own running flag drops only once every connection has ended: idle ones look at this one.
  void stop_serving() {
    stopping_ = true;
    stop();
  }

 private:
  std::atomic<bool> stopping_{false};
  Board& board_;
  const HttpSettings settings_;
};

HttpBoard::HttpBoard(Board& board, const HttpSettings& settings)
    : server_(std::make_unique<Server>(board, settings)), settings_(settings) {}

HttpBoard::~HttpBoard() = default;

int HttpBoard::bind(std::string& error) {
  const int port = settings_.port == 0 ? server_->bind_to_any_port(settings_.host)
                                       : (server_->bind_to_port(settings_.host, settings_.port) ? settings_.port : -1);
  if (port < 0) error = "cannot listen on " + settings_.host + " port " + std::to_string(settings_.port);
  return port;
}

bool HttpBoard::serve() { return server_->listen_after_bind(); }

void HttpBoard::stop() { server_->stop_serving(); }

}  // namespace rebote::board
