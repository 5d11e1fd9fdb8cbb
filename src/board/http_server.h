// The board over HTTP: the JSON API and the page, every request under a deadline, bodies read through a cap.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "board/board.h"

namespace rebote::board {

struct HttpSettings {
  std::string host = "127.0.0.1";
  int port = 8020;                                    // 0: any free port
  std::filesystem::path site;                         // the page's folder; empty: the API alone
  std::chrono::milliseconds request_deadline{10000};  // from a request's first byte to its answer
  std::chrono::milliseconds idle_timeout{5000};       // a kept-alive connection waiting for its next request
  std::size_t threads = 32;                           // connections served at once
  std::size_t pending = 128;                          // connections waiting for a thread; beyond, 503
};

class HttpBoard {
 public:
  HttpBoard(Board& board, const HttpSettings& settings);
  ~HttpBoard();
  HttpBoard(const HttpBoard&) = delete;
  HttpBoard& operator=(const HttpBoard&) = delete;

  // Binds the address; the port bound (also when 0 was asked), or -1 with `error` set.
  int bind(std::string& error);
  // Serves until stop(); false when the listening socket failed.
  bool serve();
  // From any thread.
  void stop();

 private:
  class Server;
  std::unique_ptr<Server> server_;
  HttpSettings settings_;
};

}  // namespace rebote::board
