#pragma once

#include <string>

#include "shell/result.hpp"

namespace shell {

// The error of a shell operation: a text for whoever has to report it. The
// program passes these texts on unchanged (to the page, or to standard error
// when setup fails), so they say what failed, not how to recover.
struct Error {
  std::string message;
};

template <typename T>
using Outcome = Result<T, Error>;

inline Err<Error> fail(std::string message) { return Err{Error{std::move(message)}}; }

}  // namespace shell
