// The board over HTTP: the JSON API, the page and streamed answers, for hostile clients: every connection and
// request bounded in bytes and time, slow work on bounded pools off the server's thread, reads never queued
// behind verifications.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/client_address.h"
#include "board/response_stream.h"

namespace rebote::board {

struct HttpSettings {
  std::string host = "127.0.0.1";
  int port = 8020;                                    // 0: any free port
  std::filesystem::path site;                         // the page's folder; empty: the API alone
  std::chrono::milliseconds request_deadline{10000};  // from a request's start to its whole arrival
  std::chrono::milliseconds idle_timeout{5000};       // a kept-alive connection waiting for its next request
  std::size_t max_connections = 10000;                // open at once, in all (less when the system allows less)
  std::size_t connections_per_address = 256;          // open at once from one address; 0: no limit
  std::size_t verify_threads = 1;                     // requests verified (or waiting for a verifier) at once
  TrustedProxies proxies;                             // whose X-Forwarded-For is believed
};

class HttpBoard {
 public:
  HttpBoard(Board& board, const HttpSettings& settings);
  ~HttpBoard();
  HttpBoard(const HttpBoard&) = delete;
  HttpBoard& operator=(const HttpBoard&) = delete;

  // A streamed answer for GET requests whose path starts with `prefix` (see ResponseStream for how to use
  // it). The handler runs on the server's thread: it must return at once. `resume_from`: where a client
  // that reconnects stands (its Last-Event-ID header, or a `from` parameter), empty when it says nothing.
  using StreamHandler = std::function<std::optional<Reply>(std::string_view rest_of_path,
                                                          const std::string& client_address,
                                                          std::string_view resume_from,
                                                          const std::shared_ptr<ResponseStream>& stream)>;
  void add_stream_route(std::string prefix, std::string content_type, StreamHandler handler);

  // Binds the address; the port bound (also when 0 was asked), or -1 with `error` set.
  int bind(std::string& error);
  // Serves until stop(); false when the server could not start.
  bool serve(std::string& error);
  // From any thread.
  void stop();

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

}  // namespace rebote::board
