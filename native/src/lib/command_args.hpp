#pragma once

// Reading the page's command arguments: top-level keys are matched exactly,
// records inside keep their own keys, and every failure names the key and the
// command, followed by the reason. The tray records are described in
// lib/tray.hpp.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/tray.hpp"
#include "shell/json/record.hpp"

namespace timer {

// The arguments of one command request. A body that is not a JSON object
// holds no keys, so every argument of such a request is missing.
class CommandArgs {
 public:
  CommandArgs(std::string command, const std::string& body)
      : command_(std::move(command)), payload_(nlohmann::json::parse(body, nullptr, false)) {
    if (!payload_.is_object()) payload_ = nlohmann::json::object();
  }

  template <typename T>
  shell::Result<T, std::string> required(std::string_view key) const {
    const auto it = payload_.find(std::string(key));
    if (it == payload_.end())
      return shell::Err{failure(key, "command " + command_ + " missing required key " + std::string(key))};
    return read<T>(key, *it);
  }

  // Absent when the key is missing or its value is null.
  template <typename T>
  shell::Result<std::optional<T>, std::string> optional(std::string_view key) const {
    const auto it = payload_.find(std::string(key));
    if (it == payload_.end() || it->is_null()) return std::optional<T>{};
    auto value = read<T>(key, *it);
    if (!value) return shell::Err{std::move(value).error()};
    return std::optional<T>{std::move(value).value()};
  }

 private:
  std::string failure(std::string_view key, const std::string& reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason;
  }

  template <typename T>
  shell::Result<T, std::string> read(std::string_view key, const nlohmann::json& value) const {
    auto read = shell::json::read_value<T>(value);
    if (!read) return shell::Err{failure(key, read.error())};
    return read;
  }

  std::string command_;
  nlohmann::json payload_;
};

}  // namespace timer
