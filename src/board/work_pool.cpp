// Threads that take slow work off the HTTP server's thread, with a bounded line.
#include "board/work_pool.h"

namespace rebote::board {

WorkPool::WorkPool(std::size_t threads, std::size_t waiting) : threads_wanted_(threads), waiting_(waiting) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() { stop(); }

bool WorkPool::post(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    // taken_ counts running jobs as well as waiting ones: with 2 threads and 3 waiting, a sixth
    // unfinished job is refused.
    if (stopping_ || taken_ >= threads_wanted_ + waiting_) return false;
    ++taken_;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void WorkPool::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& thread : threads_) thread.join();
  // Emptied so that the destructor's stop() after an explicit one finds no thread to join twice.
  threads_.clear();
}

void WorkPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // An empty line here means stopping: jobs still waiting are run before the threads end.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Run unlocked, so that posts and the other threads go on meanwhile.
    job();
    const std::lock_guard lock(mutex_);
    --taken_;
  }
}

}  // namespace rebote::board
