#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/image.hpp"
#include "shell/window.hpp"

namespace shell {

struct Version {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string pre_release;
  std::string build_metadata;
  friend bool operator==(const Version&, const Version&) = default;
};

// What the application is and how the shell sets it up, fixed at build time.
struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // The page's content security policy, directives separated by "; ".
  std::string content_security_policy;
  // Packaging only: the running program never reads these.
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  // Each plugin's configuration entry, by plugin name.
  std::map<std::string, nlohmann::json> plugins;
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The constant data handed to the shell at start-up; the shell owns it for
// the life of the process.
struct Context {
  Config config;
  PackageInfo package;
  Image default_window_icon;
  AssetTable assets;
};

}  // namespace shell
