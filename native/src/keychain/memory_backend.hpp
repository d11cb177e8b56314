#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "keychain/keychain.hpp"

namespace keychain {

// Items kept in this process only: for the development host and for tests,
// which can also make operations fail, count them, and plant raw bytes.
class MemoryBackend final : public Backend {
 public:
  enum class Op { Read, Write, Clear };

  Result<std::optional<std::string>> read(const Entry& entry) override;
  Result<shell::Unit> write(const Entry& entry, std::string_view data) override;
  Result<shell::Unit> clear(const Entry& entry) override;

  // Every later `op` on `account` fails with `message`, until heal().
  void fail(Op op, std::string_view account, std::string message);
  void heal();

  // Runs at the start of every operation, outside the backend's own lock,
  // so that a test can hold an operation in flight.
  void on_operation(std::function<void(Op, const Entry&)> hook);

  // The stored bytes of (kService, account), as another program would see them.
  std::optional<std::string> stored(std::string_view account) const;
  void plant(std::string_view account, std::string bytes);
  // How many times `op` ran on `account`, failed ones included.
  int count(Op op, std::string_view account) const;

 private:
  using Key = std::pair<std::string, std::string>;  // service, account

  // Counts the call and gives its injected failure, if any.
  std::optional<std::string> begin(Op op, const Entry& entry);

  mutable std::mutex mutex_;
  std::map<Key, std::string> items_;
  std::map<std::pair<Op, std::string>, std::string> failures_;
  std::map<std::pair<Op, std::string>, int> counts_;
  std::function<void(Op, const Entry&)> hook_;
};

}  // namespace keychain
