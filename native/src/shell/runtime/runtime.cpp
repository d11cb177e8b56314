/*
 * Runs the worker pool that runtime.hpp declares. spawn queues a task under the mutex and starts
 * every worker on the first call. Each worker takes tasks from the front of the queue. The
 * destructor sets stopping_, clears the queue, wakes all workers and joins them.
 */
#include "shell/runtime/runtime.hpp"

namespace shell::runtime {

// A request for zero workers is raised to one, so a queued task always has a worker to run it.
Runtime::Runtime(std::size_t workers) : worker_count_(workers == 0 ? 1 : workers) {}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

std::size_t Runtime::default_worker_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Once the runtime is stopping, a new task is dropped without running.
    if (stopping_) return;
    if (workers_.empty()) start_workers_locked();
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool Runtime::started() const {
  std::lock_guard lock(mutex_);
  return !workers_.empty();
}

void Runtime::start_workers_locked() {
  workers_.reserve(worker_count_);
  for (std::size_t i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { work(); });
}

void Runtime::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // stopping_ is checked before the queue, so a worker exits even if tasks are still waiting.
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace shell::runtime
