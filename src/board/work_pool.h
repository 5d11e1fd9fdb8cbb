// Threads that take slow work (verifications, the database) off the HTTP server's thread, with a bounded line.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rebote::board {

class WorkPool {
 public:
  // `threads` run jobs; `waiting` more may wait for one of them. Beyond, post() refuses.
  WorkPool(std::size_t threads, std::size_t waiting);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // False when every thread is busy and the line is full, or the pool has stopped: the caller sheds the work.
  bool post(std::function<void()> job);
  // Refuses new jobs, runs those taken to their end and waits for the threads.
  void stop();

 private:
  void work();

  const std::size_t threads_wanted_;
  const std::size_t waiting_;
  std::size_t taken_ = 0;  // jobs waiting or running
  bool stopping_ = false;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
};

}  // namespace rebote::board
