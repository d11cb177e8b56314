/*
 * Checks Runtime's worker pool: lazy start, default worker count, running tasks off the caller's
 * thread, real parallelism, respond passing a result to its reply, and what destruction does to
 * running and queued tasks. Each test waits on a promise, latch or barrier for the task to happen
 * instead of sleeping. The only timed step is the 50 ms delay in the shutdown test.
 */
#include "shell/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <latch>
#include <string>

namespace {

using shell::runtime::Runtime;

TEST(Runtime, StartsItsWorkersOnlyWhenTheFirstTaskArrives) {
  Runtime runtime(2);
  // No task has been spawned yet, so no worker has been started.
  EXPECT_FALSE(runtime.started());
  std::promise<void> done;
  runtime.spawn([&] { done.set_value(); });
  done.get_future().wait();
  EXPECT_TRUE(runtime.started());
}

TEST(Runtime, DefaultsToOneWorkerPerLogicalProcessor) {
  Runtime runtime;
  EXPECT_EQ(runtime.worker_count(), Runtime::default_worker_count());
  EXPECT_GE(runtime.worker_count(), 1u);
}

TEST(Runtime, RunsTasksOffTheCallingThread) {
  Runtime runtime(1);
  std::promise<std::thread::id> ran_on;
  runtime.spawn([&] { ran_on.set_value(std::this_thread::get_id()); });
  EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
}

// Every worker can be busy at once: each task waits until all of them have
// started, which only finishes when they really run side by side.
TEST(Runtime, RunsAsManyTasksAtOnceAsItHasWorkers) {
  constexpr std::ptrdiff_t kWorkers = 4;
  Runtime runtime(kWorkers);
  std::barrier all_running(kWorkers);
  std::latch finished(kWorkers);
  for (int i = 0; i < kWorkers; ++i) {
    runtime.spawn([&] {
      // The barrier opens only when all four tasks have arrived, so this test hangs unless four
      // workers run at the same time.
      all_running.arrive_and_wait();
      finished.count_down();
    });
  }
  finished.wait();
}

TEST(Runtime, RespondHandsTheTaskResultToTheReply) {
  Runtime runtime(2);
  std::promise<std::string> replied;
  runtime.respond([] { return std::string("done"); },
                  [&](std::string result) { replied.set_value(std::move(result)); });
  EXPECT_EQ(replied.get_future().get(), "done");
}

TEST(Runtime, ShutdownWaitsForRunningTasksAndDropsQueuedOnes) {
  std::atomic<bool> first_finished = false;
  std::atomic<bool> queued_ran = false;
  std::promise<void> first_started;
  std::promise<void> release;
  std::thread releaser;
  {
    Runtime runtime(1);
    // A shared future is copied into the task, so the task never reads the promise itself.
    auto released = release.get_future().share();
    runtime.spawn([&, released] {
      first_started.set_value();
      released.wait();
      first_finished = true;
    });
    // With one busy worker, this task stays queued and is expected to be dropped by the
    // destructor.
    runtime.spawn([&] { queued_ran = true; });
    first_started.get_future().wait();
    // Let the running task go only after the destructor below has begun.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release.set_value();
    });
  }
  // Joined after the scope closes, which shows the destructor waited for the released task.
  releaser.join();
  EXPECT_TRUE(first_finished);
  EXPECT_FALSE(queued_ran);
}

}  // namespace
