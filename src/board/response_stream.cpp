// A response sent while it is being made: bytes pushed from any thread, taken by the server as the client reads.
#include "board/response_stream.h"

#include <algorithm>
#include <cstring>

namespace rebote::board {

bool ResponseStream::push(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  if (closed_ || detached_) return false;
  if (queued_.size() - sent_ + bytes.size() > MAX_QUEUED_BYTES) {
    closed_ = true;
    connection_.cut();
    wake();
    return false;
  }
  if (sent_ > 0) {
    queued_.erase(0, sent_);
    sent_ = 0;
  }
  queued_.append(bytes);
  wake();
  return true;
}

void ResponseStream::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  wake();
}

bool ResponseStream::open() const {
  const std::lock_guard lock(mutex_);
  return !closed_ && !detached_;
}

long ResponseStream::take(char* buffer, std::size_t room) {
  const std::lock_guard lock(mutex_);
  const std::size_t waiting = queued_.size() - sent_;
  if (waiting > 0) {
    const std::size_t taken = std::min(waiting, room);
    std::memcpy(buffer, queued_.data() + sent_, taken);
    sent_ += taken;
    return static_cast<long>(taken);
  }
  if (closed_ || detached_) return TAKE_END;
  suspended_ = true;
  connection_.suspend();
  return TAKE_WAIT;
}

void ResponseStream::detach() {
  const std::lock_guard lock(mutex_);
  detached_ = true;
  suspended_ = false;  // the connection is gone: nothing to wake
}

void ResponseStream::wake() {
  if (!suspended_) return;
  suspended_ = false;
  connection_.resume();
}

}  // namespace rebote::board
