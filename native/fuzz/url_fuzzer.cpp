// Feeds arbitrary request URLs to the two schemes the web view serves, the
// page scheme (its path and percent decoding over the embedded web build)
// and the command bridge (its command name decoding, then the body), and
// arbitrary bytes to the UTF-8 and percent decoding beneath them. The first
// byte chooses the reader.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/config.hpp"
#include "lib/permission_set.hpp"
#include "shell/app.hpp"
#include "shell/memory_platform.hpp"
#include "shell/plugins/bridge.hpp"
#include "shell/text.hpp"

namespace {

// The application's configuration and web build on the in-memory platform,
// with the command bridge and its core operations.
class Harness {
 public:
  Harness() {
    auto bridge = std::make_shared<shell::Bridge>(timer::resolved_permissions(),
                                                  [](shell::WebView&, const nlohmann::json&, const nlohmann::json&) {});
    shell::Builder builder;
    builder.plugin(shell::Bridge::core_plugin(bridge));
    auto platform = std::make_unique<shell::MemoryPlatform>();
    platform_ = platform.get();
    app_ = std::move(builder).build(timer::build_context().value(), std::move(platform)).value();
    app_->run();
  }

  // Sends one request to `scheme`; every request is answered exactly once.
  void request(const std::string& scheme, std::string method, std::string url, std::string body) {
    int answers = 0;
    std::optional<int> status;
    platform_->schemes.at(scheme)(app_->window("main")->webview(),
                                  shell::SchemeRequest{std::move(url), std::move(method), {}, std::move(body)},
                                  [&](shell::SchemeResponse response) {
                                    ++answers;
                                    status = response.status;
                                  });
    platform_->drain();
    if (answers != 1 || *status < 100 || *status > 599) __builtin_trap();
  }

 private:
  shell::MemoryPlatform* platform_ = nullptr;
  std::unique_ptr<shell::App> app_;
};

Harness& harness() {
  static Harness instance;
  return instance;
}

void page_request(std::string_view text) {
  harness().request("zuna", "GET", std::string(shell::page_origin) + std::string(text), "");
}

// The command name up to the first newline, the body after it.
void bridge_request(std::string_view text) {
  const auto newline = std::min(text.find('\n'), text.size());
  const std::string method = text.starts_with('O') ? "OPTIONS" : "POST";
  harness().request("ipc", method, std::string(shell::ipc_origin) + "/" + std::string(text.substr(0, newline)),
                    std::string(text.substr(std::min(newline + 1, text.size()))));
}

void decode_text(std::string_view text) {
  const std::string valid = shell::to_valid_utf8(text);
  if (!shell::is_valid_utf8(valid)) __builtin_trap();
  if (shell::is_valid_utf8(text) && valid != text) __builtin_trap();
  if (shell::percent_decode(text).size() > text.size()) __builtin_trap();
  const std::string_view trimmed = shell::trim_whitespace(text);
  if (trimmed.data() < text.data() || trimmed.data() + trimmed.size() > text.data() + text.size()) __builtin_trap();
}

using Reader = void (*)(std::string_view);
constexpr Reader kReaders[] = {page_request, bridge_request, decode_text};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kReaders[data[0] % std::size(kReaders)]({reinterpret_cast<const char*>(data + 1), size - 1});
  return 0;
}
