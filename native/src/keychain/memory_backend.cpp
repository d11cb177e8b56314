/*
 * Keeps items in a map keyed by service and account under one mutex, and lets tests inject
 * failures, count calls and watch each operation through a hook. Every operation first goes
 * through begin, which runs the hook, counts the call and looks up an injected failure. Only when
 * no failure is set does the operation touch the items.
 */
#include "keychain/memory_backend.hpp"

namespace keychain {

std::optional<std::string> MemoryBackend::begin(Op op, const Entry& entry) {
  std::function<void(Op, const Entry&)> hook;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied under the lock and called after the lock is released, so a hook that
    // blocks or calls fail, heal or stored does not deadlock on mutex_.
    hook = hook_;
  }
  if (hook) hook(op, entry);
  std::lock_guard lock(mutex_);
  // Counts and failures are keyed by operation and account only, so a failure set with fail
  // applies to that account under any service.
  ++counts_[{op, entry.account}];
  const auto failure = failures_.find({op, entry.account});
  if (failure == failures_.end()) return std::nullopt;
  return failure->second;
}

Result<std::optional<std::string>> MemoryBackend::read(const Entry& entry) {
  if (auto failure = begin(Op::Read, entry)) return shell::Err{std::move(*failure)};
  std::lock_guard lock(mutex_);
  const auto item = items_.find({entry.service, entry.account});
  if (item == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(item->second);
}

Result<shell::Unit> MemoryBackend::write(const Entry& entry, std::string_view data) {
  if (auto failure = begin(Op::Write, entry)) return shell::Err{std::move(*failure)};
  std::lock_guard lock(mutex_);
  items_[{entry.service, entry.account}] = std::string(data);
  return shell::Unit{};
}

// Clearing a missing item erases nothing and still succeeds.
Result<shell::Unit> MemoryBackend::clear(const Entry& entry) {
  if (auto failure = begin(Op::Clear, entry)) return shell::Err{std::move(*failure)};
  std::lock_guard lock(mutex_);
  items_.erase({entry.service, entry.account});
  return shell::Unit{};
}

void MemoryBackend::fail(Op op, std::string_view account, std::string message) {
  std::lock_guard lock(mutex_);
  failures_[{op, std::string(account)}] = std::move(message);
}

void MemoryBackend::heal() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

void MemoryBackend::on_operation(std::function<void(Op, const Entry&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::optional<std::string> MemoryBackend::stored(std::string_view account) const {
  std::lock_guard lock(mutex_);
  const auto item = items_.find({std::string(kService), std::string(account)});
  if (item == items_.end()) return std::nullopt;
  return item->second;
}

void MemoryBackend::plant(std::string_view account, std::string bytes) {
  std::lock_guard lock(mutex_);
  items_[{std::string(kService), std::string(account)}] = std::move(bytes);
}

int MemoryBackend::count(Op op, std::string_view account) const {
  std::lock_guard lock(mutex_);
  const auto found = counts_.find({op, std::string(account)});
  return found == counts_.end() ? 0 : found->second;
}

}  // namespace keychain
