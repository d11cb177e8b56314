#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/error.hpp"

namespace shell {

class App;

// A named extension of the shell with its options. `initialize` runs once
// while the application is built, in order of registration, before any
// window exists (so it may register URI schemes and page scripts).
struct Plugin {
  std::string name;
  nlohmann::json options = nlohmann::json::object();
  std::function<Outcome<Unit>(App&)> initialize;
};

// Plugins in order of registration.
class PluginRegistry {
 public:
  void add(Plugin plugin) { plugins_.push_back(std::move(plugin)); }
  const std::vector<Plugin>& all() const { return plugins_; }
  const Plugin* find(const std::string& name) const {
    for (const Plugin& p : plugins_)
      if (p.name == name) return &p;
    return nullptr;
  }

 private:
  std::vector<Plugin> plugins_;
};

}  // namespace shell
