#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace shell::runtime {

// A pool of worker threads on which the service commands run, so that their
// network waits never hold up the main thread. A command runs its steps here
// (task.hpp) and holds no worker while it waits on the network, so a few
// workers serve any number of waiting commands. The workers start when the
// first task arrives; the destructor lets running tasks finish, drops tasks
// that have not started yet (no reply is owed for them at exit) and joins.
class Runtime {
 public:
  // One worker per logical processor unless told otherwise.
  explicit Runtime(std::size_t workers = default_worker_count());
  ~Runtime();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static std::size_t default_worker_count();

  // Runs `task` on a worker.
  void spawn(std::function<void()> task);

  // Runs `task` on a worker and hands its result to `reply` on that same
  // worker; whoever replies is responsible for getting back to its own thread.
  template <typename Task, typename Reply>
  void respond(Task task, Reply reply) {
    auto shared = std::make_shared<std::pair<Task, Reply>>(std::move(task), std::move(reply));
    spawn([shared] { shared->second(shared->first()); });
  }

  std::size_t worker_count() const { return worker_count_; }
  // Whether the workers have been started (only after the first task).
  bool started() const;

 private:
  void start_workers_locked();
  void work();

  const std::size_t worker_count_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace shell::runtime
