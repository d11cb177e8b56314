#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "keychain/credential_store.hpp"
#include "keychain/memory_backend.hpp"
#include "test_support.hpp"

namespace keychain {
namespace {

using Op = MemoryBackend::Op;
using testing::holds;

constexpr int kThreads = 16;
// Only a guard against a deadlock hanging the run; the expected wait is nil.
constexpr auto kDeadlockGuard = std::chrono::seconds(20);

TEST(CredentialStoreConcurrencyTest, ConcurrentFirstAccessesReadEachItemOnce) {
  MemoryBackend backend;
  backend.plant(kTokenAccount, "tok");
  backend.plant(kBaseUrlAccount, "https://api.zuna.test");
  Cache cache{backend};

  std::vector<std::thread> threads;
  std::vector<char> signed_in(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const auto got = credentials(cache);
      signed_in[i] = got.ok() && got.value().token == "tok" && got.value().base_url == "https://api.zuna.test";
    });
  }
  for (auto& thread : threads) thread.join();

  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(signed_in[i]) << "thread " << i;
  EXPECT_EQ(backend.count(Op::Read, kTokenAccount), 1);
  EXPECT_EQ(backend.count(Op::Read, kBaseUrlAccount), 1);
}

// Holds the first write or deletion in the backend until released, so a test
// can use the cache while that operation is in flight.
class HeldOperation {
 public:
  HeldOperation(MemoryBackend& backend, Op held) {
    backend.on_operation([this, held](Op op, const Entry&) {
      if (op != held || std::exchange(taken_, true)) return;
      entered_.set_value();
      release_.get_future().wait();
    });
  }
  bool wait_until_entered() { return entered_.get_future().wait_for(kDeadlockGuard) == std::future_status::ready; }
  void release() { release_.set_value(); }

 private:
  bool taken_ = false;  // only touched by the one thread that runs the held operation first
  std::promise<void> entered_;
  std::promise<void> release_;
};

TEST(CredentialStoreConcurrencyTest, TheLockIsNotHeldAcrossWritesOrDeletions) {
  for (const auto held : {Op::Write, Op::Clear}) {
    MemoryBackend backend;
    backend.plant(kTokenAccount, "tok");
    backend.plant(kBaseUrlAccount, "https://api.zuna.test");
    Cache cache{backend};
    ASSERT_TRUE(holds(cache.get_token(), "tok"));

    HeldOperation operation(backend, held);
    auto change = std::async(std::launch::async, [&] {
      return held == Op::Write ? cache.save_token("new").ok() : cache.clear_all().ok();
    });
    ASSERT_TRUE(operation.wait_until_entered());

    // Readers go on while the write or deletion waits, and still see the
    // value from before it.
    auto reader = std::async(std::launch::async, [&] { return holds(cache.get_token(), "tok"); });
    const bool reader_finished = reader.wait_for(kDeadlockGuard) == std::future_status::ready;
    operation.release();
    EXPECT_TRUE(reader_finished) << "a reader waited for the storage call";
    EXPECT_TRUE(reader.get());
    EXPECT_TRUE(change.get());
  }
}

TEST(CredentialStoreConcurrencyTest, ReadersAndSaversFromManyThreadsSeeOnlyWholeValues) {
  MemoryBackend backend;
  Cache cache{backend};
  constexpr int kRounds = 200;
  auto token_of = [](int saver, int round) { return "tok-" + std::to_string(saver) + "-" + std::to_string(round); };
  auto url_of = [](int saver, int round) {
    return "https://api" + std::to_string(saver) + ".zuna.test/" + std::to_string(round);
  };

  std::vector<std::thread> threads;
  std::atomic<int> faults = 0;
  for (int saver = 0; saver < kThreads / 2; ++saver) {
    threads.emplace_back([&, saver] {
      for (int round = 0; round < kRounds; ++round) {
        if (!cache.save_base_url(url_of(saver, round)).ok() || !cache.save_token(token_of(saver, round)).ok()) {
          ++faults;
        }
      }
    });
  }
  for (int reader = 0; reader < kThreads / 2; ++reader) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        const auto got = credentials(cache);
        // Before the first save nothing is stored; afterwards both fields
        // hold some saver's whole value (not necessarily from one sign-in).
        const bool whole = got ? got.value().token.starts_with("tok-") && got.value().base_url.starts_with("https://api")
                               : got.error().kind() == zuna::ApiError::Kind::NotLoggedIn;
        if (!whole) ++faults;
        if (round % 50 == 0) is_authenticated({"https://api0.zuna.test/0"}, cache);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(faults.load(), 0);
}

}  // namespace
}  // namespace keychain
