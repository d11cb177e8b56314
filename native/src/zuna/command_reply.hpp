#pragma once

#include <string>

#include "shell/result.hpp"

namespace zuna {

// What a service command body answers: the reply as JSON text, or the error
// text that the page receives as the rejected call's value.
using CommandReply = shell::Result<std::string, std::string>;

}  // namespace zuna
