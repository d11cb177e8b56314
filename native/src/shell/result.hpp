#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace shell {

// The error side of a Result, so that `return Err{e};` reads clearly and a
// Result<std::string, std::string> stays unambiguous.
template <typename E>
struct Err {
  E error;
};
template <typename E>
Err(E) -> Err<E>;

// A value or an error. Errors travel as values across layer boundaries; no
// exception leaves a layer.
template <typename T, typename E>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <typename F>
  Result(Err<F> err) : state_(std::in_place_index<1>, E(std::move(err.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }

  E& error() & { assert(!ok()); return std::get<1>(state_); }
  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

}  // namespace shell
