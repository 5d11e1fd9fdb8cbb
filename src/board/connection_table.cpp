// The HTTP server's open connections and the sweeper that cuts those past their deadline.
#include "board/connection_table.h"

#include <sys/socket.h>

namespace rebote::board {

ConnectionTable::ConnectionTable(std::string late_body_answer)
    : late_body_answer_(std::move(late_body_answer)), sweeper_([this] { sweep(); }) {}

ConnectionTable::~ConnectionTable() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  sweeper_.join();
  for (auto* connection : open_) delete connection;
}

OpenConnection* ConnectionTable::opened(int fd, const std::string& peer, SteadyTime deadline) {
  auto* connection = new OpenConnection(fd, peer);
  connection->set_deadline(deadline);
  const std::lock_guard lock(mutex_);
  open_.insert(connection);
  ++per_peer_[peer];
  return connection;
}

// The server closes the socket only after this returns, so the sweeper never touches a socket reused since.
void ConnectionTable::closed(OpenConnection* connection) {
  {
    const std::lock_guard lock(mutex_);
    open_.erase(connection);
    if (const auto found = per_peer_.find(connection->peer); found != per_peer_.end() && --found->second == 0)
      per_peer_.erase(found);
  }
  delete connection;
}

std::size_t ConnectionTable::count_from(const std::string& peer) const {
  const std::lock_guard lock(mutex_);
  const auto found = per_peer_.find(peer);
  return found == per_peer_.end() ? 0 : found->second;
}

// A socket shut down is seen by the server as the client gone: it closes the connection itself. While a
// body is coming the server has nothing to send, so the answer saying why is written here first.
void ConnectionTable::sweep() {
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, SWEEP_INTERVAL, [&] { return stopping_; })) {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (auto* connection : open_) {
      if (connection->deadline_ns.load() <= now) {
        if (connection->reading_body.exchange(false))
          (void)::send(connection->fd, late_body_answer_.data(), late_body_answer_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(connection->fd, SHUT_RDWR);
        connection->clear_deadline();  // once is enough
      }
    }
  }
}

}  // namespace rebote::board
