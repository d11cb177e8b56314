#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace shell {

// Values the application shares with its commands, one per type, kept for
// the application's lifetime. Filled before the application is built, read
// afterwards; the values guard their own contents (a mutex inside).
class StateStore {
 public:
  // False, and the store unchanged, when a value of that type is present.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // Shared: a command still running when the application ends keeps what it
  // uses.
  template <typename T>
  std::shared_ptr<T> get() const {
    const auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace shell
