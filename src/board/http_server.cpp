// The board over HTTP on GNU libmicrohttpd: one event-driven thread for every connection, bounded memory and
// connections, deadlines, and the slow work (verifying, the database) on pools the connections wait for
// suspended, so that reads and the page are answered at once whatever else is under way.
#include "board/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "board/connection_table.h"
#include "board/site_files.h"
#include "board/work_pool.h"
#include "board_api/board_api.h"

namespace rebote::board {

namespace {

namespace status = board_api::status;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Serves the board's HTTP requests from libmicrohttpd's callbacks. A request goes through `begin`,
// which checks its head and picks a kind, then `answer`, which gathers its body, then `finish`,
// which replies at once, opens a stream, or posts work to a pool and suspends the connection. The
// worker leaves its reply in the request's Exchange and resumes the connection, which brings
// control back to `finish` to send it. Deadlines are only set here, in each connection's table
// entry; the table's sweeper enforces them. Routes are added and the socket bound before `serve`,
// which blocks until `stop`.
constexpr int LISTEN_BACKLOG = 4096;
constexpr std::size_t CONNECTION_MEMORY_BYTES = 32 * 1024;  // a connection's head and buffers, in all
constexpr std::size_t MAX_HEAD_LINES = 100;                 // header lines of one request
constexpr milliseconds ANSWER_TIME{5000};                   // from an answer queued to its last byte sent
constexpr std::size_t IO_THREADS = 4;                       // for the database's short work: tokens, replays
constexpr std::size_t IO_WAITING = 256;
constexpr int RETRY_BUSY_SECONDS = 2;
constexpr std::size_t STREAM_BLOCK_BYTES = 4096;
// Counted only from the piece that takes a body past its cap, so the most read from one request is
// this plus the cap and one more piece.
constexpr std::size_t MAX_DISCARDED_BYTES = 1024 * 1024;
constexpr rlim_t FILES_BESIDE_CONNECTIONS = 64;  // descriptors kept for the database, the page and the pools

// Header names compare without regard to case. The casts matter: tolower is undefined for a
// negative char.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string address_text(const sockaddr* address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address == nullptr) return {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text.data(), text.size());
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text.data(), text.size());
  }
  // The same normal form as the trusted list, so a peer seen as IPv4-mapped IPv6 is matched and
  // counted as its IPv4 address. An unknown family leaves the text empty, and so the result.
  return normal_address(text.data());
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX in place; false when the text holds, or decodes to, a NUL or another control byte.
bool unescape_in_place(char* text, std::size_t& length) {
  std::size_t out = 0;
  bool plain = true;
  // Works in place because `out` never passes `in`: three characters become one at most, as "%41"
  // becomes 4 * 16 + 1 = 65, "A". The loop ends at the text's own NUL, not at one decoded from
  // "%00".
  for (std::size_t in = 0; text[in] != '\0'; ++in) {
    unsigned char c = static_cast<unsigned char>(text[in]);
    // The tests run left to right, so a text ending just after "%" fails on its NUL and nothing
    // beyond it is read. A "%" without two hex digits stays as it is.
    if (c == '%' && hex_digit(text[in + 1]) >= 0 && hex_digit(text[in + 2]) >= 0) {
      c = static_cast<unsigned char>(hex_digit(text[in + 1]) * 16 + hex_digit(text[in + 2]));
      in += 2;
    }
    if (c < 0x20 || c == 0x7f) plain = false;
    text[out++] = static_cast<char>(c);
  }
  text[out] = '\0';
  length = out;
  return plain;
}

// A request's header or query argument by name; empty when it has none.
std::string header_of(MHD_Connection* connection, std::string_view name) {
  // The name is copied into a string because a view need not end in a NUL. The lookup gives null
  // for a missing header, which becomes the empty string.
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, std::string(name).c_str());
  return value ? value : "";
}

std::string argument_of(MHD_Connection* connection, std::string_view name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, std::string(name).c_str());
  return value ? value : "";
}

// What one request needs from its start to its answer. Guarded by `mutex` once work for it is posted.
struct Exchange {
  enum class Kind { submit, token, replay, top, info, page, stream, daily, days, live_feed, live_list };
  // A path that `begin` matches to nothing else keeps this kind and is looked up among the site's
  // files.
  Kind kind = Kind::page;
  std::size_t stream_route = 0;  // for Kind::stream: which of the server's stream routes
  std::size_t discarded = 0;     // bytes of a body past the cap, read and dropped
  std::string address;  // the client's, through trusted proxies
  std::string path;
  std::string token;
  // Filled only for submit and live_feed; the bodies of other kinds are dropped as they come.
  std::string body;
  std::string live_offset;  // a live batch's headers
  std::string live_tick;
  bool live_last = false;
  bool too_large = false;
  std::mutex mutex;
  std::optional<Reply> reply;  // the worker's answer
  // A bare pointer, so it must point at text that outlives the request, as the constants of
  // board_api do. It applies only to an OK reply, since `send` labels the others JSON.
  const char* reply_type = board_api::JSON_TYPE.data();
  // Tells the worker whether it has a connection to wake. It is set and cleared only under
  // `mutex`.
  bool suspended = false;
};

}  // namespace

// Three sorts of thread meet here: the caller of `serve`, which only waits; libmicrohttpd's single
// thread, which runs the static callbacks; and the pools' workers, which touch an Exchange and
// resume its connection. Slow work in a callback would hold up every connection.
class HttpBoard::Server {
 public:
  // At least one verifying thread is made even when the settings ask for none, so submitted games
  // have a worker.
  Server(Board& board, const HttpSettings& settings)
      : board_(board),
        settings_(settings),
        site_(settings.site),
        verify_pool_(std::max<std::size_t>(1, settings.verify_threads), 0),
        io_pool_(IO_THREADS, IO_WAITING) {}

  // The answer to a request whose body did not come within its deadline, written whole.
  static std::string late_body_answer() {
    // Built as raw text because the sweeper writes it straight to the socket, without
    // libmicrohttpd. The length counts the body alone.
    const Reply reply = Board::refused(status::TOO_SLOW, "the request took too long to arrive");
    return "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: application/json\r\n"
           "Cache-Control: no-store\r\nContent-Length: " +
           std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
  }

  // shut_down closes the listening socket itself when a daemon was running and then sets it to -1.
  // The close here is for a server that was bound but never served.
  ~Server() {
    shut_down();
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }

  // To be called before `serve`: the callbacks read the routes without a lock. Order counts too,
  // as the first route whose prefix matches takes the request.
  void add_stream_route(std::string prefix, std::string type, StreamHandler handler) {
    stream_routes_.push_back({std::move(prefix), std::move(type), std::move(handler)});
  }

  // Returns the port actually bound, or -1 with `error` set. With port 0 the system picks one, so
  // the result is read back from the socket and not from the settings.
  int bind(std::string& error) {
    sockaddr_storage address{};
    socklen_t length = 0;
    const std::string host = settings_.host;
    // The text itself decides the family: what does not parse as IPv4 is tried as IPv6, and host
    // names are refused because nothing is resolved.
    if (auto* in = reinterpret_cast<sockaddr_in*>(&address); inet_pton(AF_INET, host.c_str(), &in->sin_addr) == 1) {
      in->sin_family = AF_INET;
      in->sin_port = htons(static_cast<uint16_t>(settings_.port));
      length = sizeof(sockaddr_in);
    } else if (auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
               inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(static_cast<uint16_t>(settings_.port));
      length = sizeof(sockaddr_in6);
    } else {
      error = "--listen " + host + " is not an IP address";
      return -1;
    }
    listen_fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    // SO_REUSEADDR lets a restarted server bind its port while connections of the previous run
    // still linger in TIME_WAIT.
    if (listen_fd_ < 0 || ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_fd_, LISTEN_BACKLOG) != 0) {
      error = "cannot listen on " + host + " port " + std::to_string(settings_.port) + ": " + std::strerror(errno);
      return -1;
    }
    socklen_t bound_length = sizeof(address);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &bound_length);
    return address.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                                        : ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }

  bool serve(std::string& error) {
    // libmicrohttpd takes whole seconds and reads 0 as no timeout, so the setting is rounded up
    // and kept at 1 or more: 1.5 s becomes 2, and 0 becomes 1.
    const unsigned idle_seconds =
        static_cast<unsigned>(std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(settings_.idle_timeout).count()));
    // Worked out before the daemon starts, since the call also raises the process's descriptor
    // limit.
    const unsigned connections = static_cast<unsigned>(connection_limit());
    // Suspending and resuming connections works only with MHD_ALLOW_SUSPEND_RESUME, which the
    // pools and the streams both depend on. Each callback is given `this` as its first argument.
    // The unescape callback takes the place of the library's own decoding, which is how control
    // bytes in a path get noticed.
    daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, &Server::accept_policy, this,
        &Server::answer, this, MHD_OPTION_LISTEN_SOCKET, listen_fd_, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        CONNECTION_MEMORY_BYTES, MHD_OPTION_CONNECTION_LIMIT, connections, MHD_OPTION_CONNECTION_TIMEOUT, idle_seconds,
        MHD_OPTION_NOTIFY_CONNECTION, &Server::connection_changed, this, MHD_OPTION_NOTIFY_COMPLETED,
        &Server::request_ended, this, MHD_OPTION_UNESCAPE_CALLBACK, &Server::unescape, this,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
    if (daemon_ == nullptr) {
      error = "the HTTP server did not start";
      return false;
    }
    std::unique_lock lock(stop_mutex_);
    // The condition is tested before waiting, so a `stop` that came before this point ends the
    // wait at once.
    stop_wanted_.wait(lock, [&] { return stopping_; });
    // Released first so that another call of `stop` does not block for as long as the shutdown
    // takes.
    lock.unlock();
    shut_down();
    return true;
  }

  // Only raises the flag; the thread inside `serve` does the shutting down. Setting it under the
  // mutex keeps the wake-up from falling between that thread's test and its sleep.
  void stop() {
    {
      const std::lock_guard lock(stop_mutex_);
      stopping_ = true;
    }
    stop_wanted_.notify_all();
  }

 private:
  struct StreamRoute {
    std::string prefix;
    std::string content_type;
    StreamHandler handler;
  };

  // As many connections as asked for, within the descriptors the system gives (the soft limit raised first).
  std::size_t connection_limit() const {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
      if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        // Read again because setrlimit may fail; the figure used below is the limit really in
        // force.
        getrlimit(RLIMIT_NOFILE, &files);
      }
      // With 1024 descriptors and 2000 connections asked for, the limit is 1024 - 64 = 960. At 64
      // or fewer the subtraction would give zero or wrap round, so that case, like an unlimited
      // one, takes the configured number.
      if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur > FILES_BESIDE_CONNECTIONS)
        return std::min<std::size_t>(settings_.max_connections, files.rlim_cur - FILES_BESIDE_CONNECTIONS);
    }
    return settings_.max_connections;
  }

  // New connections are refused first, work under way ends (its connections woken), streams close; then
  // the server ends every connection.
  void shut_down() {
    // Makes a second call harmless: `serve` shuts down before it returns, and the destructor calls
    // this again.
    if (daemon_ == nullptr) return;
    // Stops accepting and hands the listening socket back, so closing it is now this side's job.
    const MHD_socket listening = MHD_quiesce_daemon(daemon_);
    if (listening != MHD_INVALID_SOCKET && listening == listen_fd_) {
      ::close(listen_fd_);
      listen_fd_ = -1;
    }
    // The pools stop before the daemon because libmicrohttpd must not be stopped while connections
    // are suspended, and it is the workers that resume those waiting for a reply.
    verify_pool_.stop();
    io_pool_.stop();
    {
      // `stream_done` takes this same mutex on the daemon's thread, so the set cannot change while
      // it is walked.
      const std::lock_guard lock(streams_mutex_);
      for (const auto& stream : streams_) stream->close();
    }
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
  }

  // ---- connections ----

  static MHD_Result accept_policy(void* self, const sockaddr* address, socklen_t) {
    // Asked before the new connection is entered in the table, so the count leaves it out: with a
    // limit of 8, the eighth is let in and the ninth refused. A limit of 0 means no limit. Trusted
    // proxies are exempt because many clients share their address.
    auto& server = *static_cast<Server*>(self);
    const std::size_t limit = server.settings_.connections_per_address;
    if (limit == 0) return MHD_YES;
    const std::string peer = address_text(address);
    if (server.settings_.proxies.trusts(peer)) return MHD_YES;
    return server.connections_.count_from(peer) < limit ? MHD_YES : MHD_NO;
  }

  static void connection_changed(void* self, MHD_Connection* connection, void** context,
                                 MHD_ConnectionNotificationCode code) {
    // This context belongs to the connection and holds its OpenConnection through all its
    // requests. The one passed to `answer` and `request_ended` belongs to a single request and
    // holds an Exchange.
    auto& server = *static_cast<Server*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const auto* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      const auto* from = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      *context = server.connections_.opened(fd ? fd->connect_fd : -1, address_text(from ? from->client_addr : nullptr),
                                            steady_clock::now() + server.settings_.request_deadline);
    } else if (*context != nullptr) {
      // Frees the entry, so nothing may use the connection's OpenConnection pointer after this.
      server.connections_.closed(static_cast<OpenConnection*>(*context));
      *context = nullptr;
    }
  }

  // Reaches the entry that `connection_changed` stored. Callers test for null, as the library may
  // have no such information to give.
  static OpenConnection* open_connection(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<OpenConnection*>(info->socket_context) : nullptr;
  }

  // This callback can only return the new length, not refuse, so it leaves a mark on the
  // connection that `begin` turns into a 400.
  static std::size_t unescape(void*, MHD_Connection* connection, char* text) {
    std::size_t length = 0;
    if (!unescape_in_place(text, length))
      if (auto* open = open_connection(connection)) open->bad_path = true;
    return length;
  }

  static void request_ended(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    auto& server = *static_cast<Server*>(self);
    // The one place where an Exchange is freed, whether the request was answered or broken off.
    // Deleting null is harmless when `begin` never ran.
    delete static_cast<Exchange*>(*context);
    *context = nullptr;
    if (auto* open = open_connection(connection)) {
      // The entry outlives the request on a kept-alive connection, so the marks are cleared lest
      // they apply to the next one.
      open->bad_path = false;
      open->reading_body = false;
      open->set_deadline(steady_clock::now() + server.settings_.request_deadline);  // for the next request
    }
  }

  // ---- answers ----

  static MHD_Result send(MHD_Connection* connection, const Reply& reply, std::string_view type, bool close = false) {
    // The bytes are copied because the reply may be a temporary, or part of an Exchange freed
    // before sending ends.
    MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    // The caller's type describes a successful body only. A replay that is not found, for example,
    // goes out as JSON and not as the replay type.
    add_common_headers(response, reply.status == status::OK ? type : board_api::JSON_TYPE);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (reply.retry_after)
      MHD_add_response_header(response, board_api::RETRY_AFTER_HEADER.data(), std::to_string(*reply.retry_after).c_str());
    if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    return queue(connection, reply.status, response);
  }

  static void add_common_headers(MHD_Response* response, std::string_view type) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(type).c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  }

  static MHD_Result queue(MHD_Connection* connection, int code, MHD_Response* response) {
    // Replaces whatever deadline stood before, including none at all after pool work, so a client
    // that does not read its answer is cut.
    if (auto* open = open_connection(connection)) open->set_deadline(steady_clock::now() + ANSWER_TIME);
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(code), response);
    // Gives up only this side's reference; a queued response is kept by the library until it has
    // been sent.
    MHD_destroy_response(response);
    return queued;
  }

  // Closes the connection too, since these refusals come from the head, before any body has been
  // read, and what follows could not be told from a new request.
  static MHD_Result refuse(MHD_Connection* connection, int code, std::string_view reason) {
    return send(connection, {code, board_api::write_error(reason), std::nullopt}, board_api::JSON_TYPE, true);
  }

  // ---- requests ----

  struct HeadFacts {
    std::size_t lines = 0;
    std::size_t lengths = 0;
    bool bad_length = false;
    bool chunked = false;
    std::string forwarded_for;
  };

  // Called once for each header line, repeated names included, which is how a second
  // Content-Length is noticed. Returning MHD_YES goes on to the next line.
  static MHD_Result count_header(void* facts_pointer, MHD_ValueKind, const char* key, const char* value) {
    auto& facts = *static_cast<HeadFacts*>(facts_pointer);
    ++facts.lines;
    const std::string_view text = value ? value : "";
    if (same_name(key, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
      ++facts.lengths;
      // Eighteen digits always fit in 64 bits, so the later strtoull cannot overflow. Signs,
      // spaces and lists are refused as well.
      if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
        facts.bad_length = true;
    } else if (same_name(key, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
      facts.chunked = true;
    } else if (same_name(key, board_api::FORWARDED_FOR_HEADER)) {
      // Repeated headers are joined in the order they came, as client_of reads the list from its
      // right end.
      if (!facts.forwarded_for.empty()) facts.forwarded_for += ',';
      facts.forwarded_for += text;
    }
    return MHD_YES;
  }

  // Called several times for one request: first without a context, for the head; then for each
  // piece of the body; then with no data, once the body is complete; and again after a suspended
  // connection is resumed. The last two both lead to `finish`.
  static MHD_Result answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                           const char*, const char* upload, std::size_t* upload_size, void** context) {
    auto& server = *static_cast<Server*>(self);
    auto* exchange = static_cast<Exchange*>(*context);
    if (exchange == nullptr) return server.begin(connection, url, method, context);
    if (*upload_size > 0) {
      // Tested before appending, so the stored body never passes the cap, and one of exactly the
      // cap is accepted. Once set, the flag stays and later pieces are only counted.
      if (exchange->body.size() + *upload_size > MAX_REPLAY_BYTES) exchange->too_large = true;
      if (exchange->too_large) {
        exchange->discarded += *upload_size;
      } else if (exchange->kind == Exchange::Kind::submit || exchange->kind == Exchange::Kind::live_feed) {
        exchange->body.append(upload, *upload_size);
      }
      *upload_size = 0;
      // A body without a length found too long as it comes is read on a little, to be answered 413 should it
      // end soon; beyond, the connection is cut (the server cannot answer while a body is still coming).
      return exchange->discarded > MAX_DISCARDED_BYTES ? MHD_NO : MHD_YES;
    }
    return server.finish(connection, *exchange);
  }

  // The request's head is read: checked, and answered at once when nothing slow is needed.
  MHD_Result begin(MHD_Connection* connection, const char* url, const char* method, void** context) {
    auto* open = open_connection(connection);
    HeadFacts facts;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &Server::count_header, &facts);
    // Stored in the context before any refusal, so that `request_ended` frees it and the next call
    // of `answer` does not start the request afresh.
    auto* exchange = new Exchange;
    *context = exchange;
    exchange->path = url;
    exchange->address = settings_.proxies.client_of(open ? open->peer : std::string(), facts.forwarded_for);
    if (open && open->bad_path) return refuse(connection, status::BAD_REQUEST, "the request's path is not plain text");
    if (facts.lines > MAX_HEAD_LINES)
      return refuse(connection, status::HEAD_TOO_LARGE, "the request's head has too many lines");
    // Two lengths, or a length beside a transfer encoding, leave it unclear where the body ends
    // and the next request begins.
    if (facts.bad_length || facts.lengths > 1 || (facts.lengths == 1 && facts.chunked))
      return refuse(connection, status::BAD_REQUEST, "the request's length is malformed or given twice");
    const std::string_view verb = method;
    const std::string_view path = exchange->path;
    const bool get = verb == MHD_HTTP_METHOD_GET || verb == MHD_HTTP_METHOD_HEAD;
    const bool post = verb == MHD_HTTP_METHOD_POST;
    // This path serves two kinds: a POST feeds a live game, while a GET falls through to the list
    // further down.
    if (path == board_api::LIVE_PATH && post) {
      exchange->kind = Exchange::Kind::live_feed;
      exchange->live_offset = header_of(connection, board_api::LIVE_OFFSET_HEADER);
      exchange->live_tick = header_of(connection, board_api::LIVE_TICK_HEADER);
      exchange->live_last = header_of(connection, board_api::LIVE_LAST_HEADER) == "1";
    }
    if (path == board_api::SUBMIT_PATH || path == board_api::TOKEN_PATH || exchange->kind == Exchange::Kind::live_feed) {
      if (!post) return refuse(connection, status::WRONG_METHOD, "this path takes POST");
      if (exchange->kind != Exchange::Kind::live_feed)
        exchange->kind = path == board_api::SUBMIT_PATH ? Exchange::Kind::submit : Exchange::Kind::token;
      if (const char* token = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, board_api::TOKEN_HEADER.data()))
        exchange->token = token;
      const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      // Refuses by the declared length before any of the body is read. A body sent without a
      // length is measured in `answer` instead.
      if (length && std::strtoull(length, nullptr, 10) > MAX_REPLAY_BYTES)
        return send(connection, Board::refused(status::TOO_LARGE, "the replay is larger than 64 KiB"),
                    board_api::JSON_TYPE, true);
      // From here until `finish`, the sweeper answers 408 before it cuts the connection. Outside
      // that span it only cuts, as its text could land in the middle of another answer.
      if (open) open->reading_body = true;
      return MHD_YES;  // the body comes next
    }
    if (!get) return refuse(connection, status::WRONG_METHOD, "this path takes GET");
    if (path == board_api::TOP_PATH) {
      exchange->kind = Exchange::Kind::top;
    } else if (path == board_api::INFO_PATH) {
      exchange->kind = Exchange::Kind::info;
    } else if (path == board_api::DAILY_PATH) {
      exchange->kind = Exchange::Kind::daily;
    } else if (path == board_api::DAYS_PATH) {
      exchange->kind = Exchange::Kind::days;
    } else if (path == board_api::LIVE_PATH) {
      exchange->kind = Exchange::Kind::live_list;
    } else if (path.starts_with(board_api::REPLAY_PATH)) {
      exchange->kind = Exchange::Kind::replay;
      exchange->reply_type = board_api::REPLAY_TYPE.data();
    } else {
      // Tried after the fixed paths, so a route whose prefix covers one of them does not take it
      // over.
      for (std::size_t i = 0; i < stream_routes_.size(); ++i) {
        if (!path.starts_with(stream_routes_[i].prefix)) continue;
        exchange->kind = Exchange::Kind::stream;
        exchange->stream_route = i;
        break;
      }
    }
    // Answered once the (empty) body has come: an answer queued sooner would end the connection.
    return MHD_YES;
  }

  // The whole request has come: answered now, handed to a pool, or (woken) answered with the pool's reply.
  MHD_Result finish(MHD_Connection* connection, Exchange& exchange) {
    if (auto* open = open_connection(connection)) open->reading_body = false;
    {
      // A reply is already here when a worker has resumed the connection. Without this test the
      // same work would be posted again.
      const std::lock_guard lock(exchange.mutex);
      if (exchange.reply) return send(connection, *exchange.reply, exchange.reply_type);
    }
    if (exchange.too_large)
      return send(connection, Board::refused(status::TOO_LARGE, "the replay is larger than 64 KiB"),
                  board_api::JSON_TYPE, true);
    // Handed to `submit`, and counted from the end of the body, so time spent waiting in the pool
    // uses it up.
    const auto deadline = steady_clock::now() + settings_.request_deadline;
    std::function<Reply()> work;
    WorkPool* pool = &io_pool_;
    switch (exchange.kind) {
      case Exchange::Kind::top: {
        const std::string category = argument_of(connection, board_api::CATEGORY_PARAM);
        const std::string count = argument_of(connection, board_api::COUNT_PARAM);
        // Other categories are answered directly on the server's thread; only the daily table goes
        // on to a pool.
        if (category != board_api::DAILY) return send(connection, board_.top(category, count), board_api::JSON_TYPE);
        // A day's table is read from the database.
        work = [this, count, date = argument_of(connection, board_api::DATE_PARAM)] {
          return board_.top(board_api::DAILY, count, date);
        };
        break;
      }
      case Exchange::Kind::daily:
        work = [this] { return board_.daily(); };
        break;
      case Exchange::Kind::days:
        work = [this, count = argument_of(connection, board_api::COUNT_PARAM)] { return board_.days(count); };
        break;
      case Exchange::Kind::live_list:
        work = [this] { return board_.live_list(); };
        break;
      case Exchange::Kind::live_feed:
        // The Exchange is captured by reference, which holds because a request does not end while
        // its connection is suspended. Query arguments are copied into the other closures, so
        // workers do not read the connection.
        work = [this, &exchange] {
          return board_.live_feed(exchange.address, exchange.token, exchange.live_offset, exchange.live_tick,
                                  exchange.live_last, exchange.body);
        };
        break;
      case Exchange::Kind::info:
        return send(connection, board_.info(), board_api::JSON_TYPE);
      case Exchange::Kind::page:
        return send_file(connection, exchange.path);
      case Exchange::Kind::stream: {
        const auto& route = stream_routes_[exchange.stream_route];
        return start_stream(connection, route, std::string_view(exchange.path).substr(route.prefix.size()), exchange);
      }
      case Exchange::Kind::submit:
        work = [this, &exchange, deadline] { return board_.submit(exchange.address, exchange.body, exchange.token, deadline); };
        pool = &verify_pool_;
        break;
      case Exchange::Kind::token:
        work = [this, &exchange] { return board_.issue_token(exchange.address); };
        break;
      case Exchange::Kind::replay:
        work = [this, &exchange] { return board_.replay(std::string_view(exchange.path).substr(board_api::REPLAY_PATH.size())); };
        break;
    }
    // The wait for a worker is not the client's doing, so it is not timed. `queue` sets a new
    // deadline with the answer.
    if (auto* open = open_connection(connection)) open->clear_deadline();
    // The work itself runs without the lock, so `finish` is not held up by it. If the worker is
    // done first, `suspended` is still false and `finish` finds the reply; if `finish` is first,
    // the worker sees the flag and resumes.
    const bool posted = pool->post([&exchange, connection, work = std::move(work)] {
      Reply reply = work();
      const std::lock_guard lock(exchange.mutex);
      exchange.reply = std::move(reply);
      if (exchange.suspended) {
        exchange.suspended = false;
        MHD_resume_connection(connection);
      }
    });
    if (!posted)  // the body was read: the client sees the answer, and the connection may go on
    {
      Reply busy = Board::refused(status::UNAVAILABLE, "the board is busy verifying other games; try again shortly");
      busy.retry_after = RETRY_BUSY_SECONDS;
      return send(connection, busy, board_api::JSON_TYPE);
    }
    // The test for a reply and the suspension share one lock. Were the worker to finish between
    // them, it would find nothing to resume and the connection would sleep for good.
    const std::lock_guard lock(exchange.mutex);
    if (exchange.reply) return send(connection, *exchange.reply, exchange.reply_type);
    MHD_suspend_connection(connection);
    exchange.suspended = true;
    return MHD_YES;
  }

  MHD_Result send_file(MHD_Connection* connection, std::string_view path) {
    auto file = site_.open(path);
    if (!file) return send(connection, {status::NOT_FOUND, board_api::write_error("no such page"), std::nullopt}, board_api::JSON_TYPE);
    // On success the response owns the descriptor and closes it when destroyed; on failure it must
    // be closed here.
    MHD_Response* response = MHD_create_response_from_fd(file->size, file->fd);
    if (response == nullptr) {
      ::close(file->fd);
      return MHD_NO;
    }
    add_common_headers(response, file->content_type);
    // The browser may keep the page but must ask again before using it, unlike the "no-store" of
    // the board's answers.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    return queue(connection, status::OK, response);
  }

  // ---- streams ----

  MHD_Result start_stream(MHD_Connection* connection, const StreamRoute& route, std::string_view rest,
                          const Exchange& exchange) {
    auto* open = open_connection(connection);
    // The stream gets three actions: suspend, resume and cut. Cutting just moves the deadline to
    // now, so the sweeper shuts the socket down on its next round, about 100 ms later at most.
    auto stream = std::make_shared<ResponseStream>(ResponseStream::Connection{
        [connection] { MHD_suspend_connection(connection); }, [connection] { MHD_resume_connection(connection); },
        [open] {
          if (open) open->set_deadline(steady_clock::now());
        }});
    // A reconnecting event source sends the header by itself, so it wins over the query argument,
    // which stays the same in the address.
    std::string resume_from = header_of(connection, board_api::LAST_EVENT_ID_HEADER);
    if (resume_from.empty()) resume_from = argument_of(connection, board_api::FROM_PARAM);
    // A reply from the handler means there is no stream to start, so it goes out as an ordinary
    // answer.
    if (auto plain = route.handler(rest, exchange.address, resume_from, stream))
      return send(connection, *plain, board_api::JSON_TYPE);
    {
      const std::lock_guard lock(streams_mutex_);
      streams_.insert(stream);
    }
    // Owned by the response from here on, and freed in `stream_done`. When no response could be
    // made the library never calls that, so it is called by hand.
    auto* held = new StreamHold{this, stream};
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, STREAM_BLOCK_BYTES, &Server::stream_read, held, &Server::stream_done);
    if (response == nullptr) {
      stream_done(held);
      return MHD_NO;
    }
    add_common_headers(response, route.content_type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    // Queued directly and not through `queue`, whose answer deadline would cut the stream after
    // five seconds.
    const MHD_Result queued = MHD_queue_response(connection, status::OK, response);
    MHD_destroy_response(response);
    if (open) open->clear_deadline();  // a stream lasts as long as it is fed and read
    return queued;
  }

  struct StreamHold {
    Server* server;
    std::shared_ptr<ResponseStream> stream;
  };

  // Runs on the server's thread whenever there is room to send. Only the end mark is translated;
  // other results pass through as they are.
  static ssize_t stream_read(void* hold, uint64_t, char* buffer, std::size_t room) {
    const long taken = static_cast<StreamHold*>(hold)->stream->take(buffer, room);
    return taken == ResponseStream::TAKE_END ? MHD_CONTENT_READER_END_OF_STREAM : static_cast<ssize_t>(taken);
  }

  static void stream_done(void* hold_pointer) {
    auto* hold = static_cast<StreamHold*>(hold_pointer);
    // Whoever feeds the stream may still share it after the response is gone, while its three
    // actions hold bare pointers to the connection and its entry. It is therefore detached before
    // this side's references are dropped.
    hold->stream->detach();
    {
      const std::lock_guard lock(hold->server->streams_mutex_);
      hold->server->streams_.erase(hold->stream);
    }
    delete hold;
  }

  Board& board_;
  const HttpSettings settings_;
  const SiteFiles site_;
  std::vector<StreamRoute> stream_routes_;
  ConnectionTable connections_{late_body_answer()};
  WorkPool verify_pool_;
  WorkPool io_pool_;
  // Guards `streams_`, which the server's thread changes while the thread shutting down walks it.
  std::mutex streams_mutex_;
  std::set<std::shared_ptr<ResponseStream>> streams_;
  // Holds -1 while there is no socket for this object to close.
  int listen_fd_ = -1;
  MHD_Daemon* daemon_ = nullptr;
  std::mutex stop_mutex_;
  std::condition_variable stop_wanted_;
  bool stopping_ = false;
};

HttpBoard::HttpBoard(Board& board, const HttpSettings& settings) : server_(std::make_unique<Server>(board, settings)) {}

// Defined here, where Server is a complete type, as the unique_ptr needs in order to delete it.
HttpBoard::~HttpBoard() = default;

void HttpBoard::add_stream_route(std::string prefix, std::string content_type, StreamHandler handler) {
  server_->add_stream_route(std::move(prefix), std::move(content_type), std::move(handler));
}

int HttpBoard::bind(std::string& error) { return server_->bind(error); }

bool HttpBoard::serve(std::string& error) { return server_->serve(error); }

// Meant for another thread, since `serve` keeps its caller until this is called.
void HttpBoard::stop() { server_->stop(); }

}  // namespace rebote::board
