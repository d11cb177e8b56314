/*
 * Builds the application's startup context from a fixed configuration with one main window, the
 * package metadata, the window icon and the embedded web assets. The compiled-in version text is
 * parsed as a semantic version first, and if it does not parse, build_context returns a failure
 * naming that text.
 */
#include "lib/config.hpp"

#include <charconv>

#include "lib/assets.hpp"
#include "lib/tray.hpp"

namespace timer {
namespace {

constexpr const char* product_name = "Zuna Timer";
constexpr const char* version_text = "1.0.2";

std::optional<unsigned> number(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, any trailing non-digits and values too large for unsigned, so both "3.4"
  // and "" give nothing.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // A leading zero is not allowed in a version number.
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  return value;
}

shell::Config configuration() {
  shell::Config config;
  config.product_name = product_name;
  config.version = version_text;
  // Must stay equal to keychain::kService, the service under which credentials are kept in secure
  // storage.
  config.identifier = "app.zunaworks.timer";
  config.windows = {main_window_config()};
  config.content_security_policy = content_security_policy;
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.plugins["updater"] = {{"endpoints", {ZUNA_UPDATER_ENDPOINT}}, {"pubkey", ZUNA_UPDATER_PUBKEY}};
  return config;
}

}  // namespace

shell::WindowConfig main_window_config() {
  shell::WindowConfig window;
  window.label = "main";
  window.title = product_name;
  window.url = "index.html";
  window.width = 360.0;
  window.height = 480.0;
  window.resizable = false;
  window.transparent = true;
  window.visible = false;
  window.decorations = false;
  window.always_on_top = true;
  window.skip_taskbar = true;
  return window;
}

std::optional<shell::Version> parse_version(std::string_view text) {
  shell::Version version;
  // Build metadata after "+" is split off before the pre-release after "-", so a "-" inside the
  // metadata stays part of it. For "1.2.3-rc+b-1", the metadata is "b-1", the pre-release is "rc"
  // and the core is "1.2.3".
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build_metadata = text.substr(plus + 1);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = text.substr(dash + 1);
    text = text.substr(0, dash);
  }
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = number(text.substr(0, first));
  const auto minor = number(text.substr(first + 1, second - first - 1));
  const auto patch = number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

shell::Outcome<shell::Context> build_context() {
  const auto version = parse_version(version_text);
  if (!version) return shell::fail(std::string("the compiled-in version is not a semantic version: ") + version_text);
  shell::PackageInfo package{product_name, *version, "Brixwell Solutions",
                             "Zuna Timer \u2014 tray app voor snelle tijdregistratie naar Zuna", "zuna-timer"};
  return shell::Context{configuration(), std::move(package), window_icon(), embedded_assets()};
}

}  // namespace timer
