// The HTTP server's open connections: each one's peer and deadline, the count from each address, and the
// sweeper that cuts a connection past its deadline (a client trickling its request, or not reading its answer).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace rebote::board {

using SteadyTime = std::chrono::steady_clock::time_point;

struct OpenConnection {
  OpenConnection(int socket, std::string from) : fd(socket), peer(std::move(from)) {}
  const int fd;
  const std::string peer;  // the connection's own address
  bool bad_path = false;   // set while the request's head is read: its path held a NUL or a control byte
  std::atomic<bool> reading_body{false};  // between a request's head and the end of its body
  // Read and written from any thread. NO_DEADLINE while the request is being worked on.
  std::atomic<int64_t> deadline_ns{0};
  void set_deadline(SteadyTime when) { deadline_ns = when.time_since_epoch().count(); }
  void clear_deadline() { deadline_ns = NO_DEADLINE; }
  static constexpr int64_t NO_DEADLINE = INT64_MAX;
};

class ConnectionTable {
 public:
  static constexpr std::chrono::milliseconds SWEEP_INTERVAL{100};

  // `late_body_answer`: the whole answer (head and body) written to a connection cut while its request's body
  // was coming, so that the client learns why.
  explicit ConnectionTable(std::string late_body_answer);
  ~ConnectionTable();
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // From the server's thread as a connection starts and ends; the entry lives until closed().
  OpenConnection* opened(int fd, const std::string& peer, SteadyTime deadline);
  void closed(OpenConnection* connection);
  std::size_t count_from(const std::string& peer) const;

 private:
  void sweep();

  const std::string late_body_answer_;
  mutable std::mutex mutex_;
  std::set<OpenConnection*> open_;
  std::map<std::string, std::size_t> per_peer_;
  bool stopping_ = false;
  std::condition_variable stop_;
  std::thread sweeper_;
};

}  // namespace rebote::board
