#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>

namespace shell::runtime {

// Decides where a task goes on after a wait: it is handed the suspended
// task and resumes it, for instance on a worker of the runtime. Without
// one, a task goes on on the thread that ended its wait.
using Resumer = std::function<void(std::coroutine_handle<>)>;

// What every promise of a running chain of tasks knows: the resumer of the
// chain, owned by the outermost one and shared by every task it awaits.
struct ChainPromise {
  const Resumer* resumer = nullptr;
};

// Hands a task that waited on something back to its chain's resumer.
inline void resume_chain(std::coroutine_handle<> task, const Resumer* resumer) {
  if (resumer != nullptr && *resumer) {
    (*resumer)(task);
  } else {
    task.resume();
  }
}

// A coroutine that gives a T. It starts only when awaited (by another task,
// or by start or block_on below), so that nothing it refers to can be gone
// before it runs; the awaiting task goes on when it ends. Errors are
// values: an exception escaping a task ends the process.
template <typename T>
class [[nodiscard]] Task {
 public:
  struct promise_type : ChainPromise {
    std::optional<T> result;
    std::coroutine_handle<> continuation;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct HandBack {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> done) noexcept {
          return done.promise().continuation;
        }
        void await_resume() noexcept {}
      };
      return HandBack{};
    }
    template <typename U>
    void return_value(U&& value) {
      result.emplace(std::forward<U>(value));
    }
    void unhandled_exception() noexcept { std::terminate(); }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task& operator=(Task&&) = delete;
  Task(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    handle_.promise().resumer = awaiting.promise().resumer;
    return handle_;
  }
  T await_resume() { return std::move(*handle_.promise().result); }

 private:
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

namespace detail {

// The outermost frame of a chain: owns the resumer and frees itself when
// the chain has ended.
struct Outermost {
  struct promise_type : ChainPromise {
    template <typename Awaited, typename Done>
    promise_type(Awaited&, Resumer& chain_resumer, Done&) : owned(std::move(chain_resumer)) {
      resumer = &owned;
    }
    Resumer owned;
    Outermost get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

template <typename T, typename Done>
Outermost run_outermost(Task<T> task, Resumer /*taken over by the promise*/, Done done) {
  done(co_await std::move(task));
}

}  // namespace detail

// Runs `task` on the calling thread up to its first wait; after each wait
// `resumer` decides where it goes on. `done` receives the result, on the
// thread that ran the last step.
template <typename T, typename Done>
void start(Task<T> task, Resumer resumer, Done done) {
  detail::run_outermost(std::move(task), std::move(resumer), std::move(done));
}

// Starts `task` through `spawn` (which runs a step on some thread, such as
// a runtime's worker) and has it go on through `spawn` after each wait, so
// that no waiting task holds a thread. `done` receives the result.
template <typename T, typename Done>
void start_on(const std::function<void(std::function<void()>)>& spawn, Task<T> task, Done done) {
  // std::function wants a copyable step; the task is moved out once.
  auto waiting = std::make_shared<Task<T>>(std::move(task));
  spawn([spawn, waiting, done = std::move(done)]() mutable {
    start(std::move(*waiting), [spawn](std::coroutine_handle<> step) { spawn([step] { step.resume(); }); },
          std::move(done));
  });
}

// Runs `task` to its end and gives its result; the calling thread blocks
// meanwhile, and the task goes on on the threads that end its waits (so
// never call it on one of those, such as the HTTP client's network thread).
template <typename T>
T block_on(Task<T> task) {
  auto result = std::make_shared<std::promise<T>>();
  auto ready = result->get_future();
  start(std::move(task), Resumer(), [result](T value) { result->set_value(std::move(value)); });
  return ready.get();
}

}  // namespace shell::runtime
