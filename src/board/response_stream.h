// A response sent while it is being made, such as server-sent events: bytes pushed from any thread, taken by
// the HTTP server as the client can read them.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace rebote::board {

// How to use it: give HttpBoard::add_stream_route a path prefix and a handler. For a request under that
// prefix the handler is called on the server's thread (so it returns at once and touches no database) with
// the rest of the path, the client's address and a fresh stream; it either returns a Reply (a plain answer,
// say 404) or returns nullopt and keeps the stream, answered 200 with the route's content type. From then on
// any thread pushes bytes (for server-sent events, whole "data: ...\n\n" events, and a ": \n\n" comment every
// few seconds so that a client gone is noticed), and closes it when there is no more. push() returns false
// once the client has gone, the stream was closed or the board is stopping: drop the stream then. A client
// that reads slower than the stream is fed is cut off once MAX_QUEUED_BYTES wait for it.
class ResponseStream {
 public:
  static constexpr std::size_t MAX_QUEUED_BYTES = 256 * 1024;

  // The server's side: how the stream puts its connection to sleep, wakes it and cuts it off.
  struct Connection {
    std::function<void()> suspend;  // called on the server's thread, from take()
    std::function<void()> resume;   // from any thread, only after suspend
    std::function<void()> cut;      // from any thread: ends the connection soon
  };

  explicit ResponseStream(Connection connection) : connection_(std::move(connection)) {}
  ResponseStream(const ResponseStream&) = delete;
  ResponseStream& operator=(const ResponseStream&) = delete;

  // Queues bytes for the client; false (and nothing queued) once the stream is over.
  bool push(std::string_view bytes);
  // No more bytes: the response ends once those queued are sent.
  void close();
  bool open() const;

  // The server's side. What take() gives: bytes copied, the end of the response, or nothing yet (the
  // connection was suspended until the next push or close).
  static constexpr long TAKE_WAIT = 0;
  static constexpr long TAKE_END = -1;
  long take(char* buffer, std::size_t room);
  // The connection is over (the client left, or the server stops): pushes fail from now on.
  void detach();

 private:
  void wake();  // with mutex_ held

  Connection connection_;
  mutable std::mutex mutex_;
  std::string queued_;
  std::size_t sent_ = 0;  // of queued_
  bool closed_ = false;
  bool detached_ = false;
  bool suspended_ = false;
};

}  // namespace rebote::board
