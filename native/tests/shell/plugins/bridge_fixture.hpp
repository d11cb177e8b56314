#pragma once

// An application over the in-memory platform with the bridge installed, and
// a way to call it as the page would: POST ipc://localhost/<command>.

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "shell/app.hpp"
#include "shell/memory_platform.hpp"
#include "shell/plugins/bridge.hpp"
#include "support/uri_component.hpp"

namespace shell::testing {

struct Delivered {
  std::string webview;
  nlohmann::json handler;
  nlohmann::json event;
};

// What a page would see of one call.
struct PageReply {
  int status = 0;
  nlohmann::json value;
};

class BridgeFixture {
 public:
  // `register_plugins` adds the plugins under test to the builder.
  BridgeFixture(ResolvedPermissions permissions, const std::function<void(Builder&, std::shared_ptr<Bridge>)>& register_plugins,
                Config config = default_config()) {
    bridge = std::make_shared<Bridge>(std::move(permissions), [this](WebView& view, const nlohmann::json& handler,
                                                                     const nlohmann::json& event) {
      delivered.push_back({view.label(), handler, event});
    });
    Builder builder;
    builder.plugin(Bridge::core_plugin(bridge));
    register_plugins(builder, bridge);
    auto owned = std::make_unique<MemoryPlatform>();
    platform = owned.get();
    Context context;
    context.config = std::move(config);
    auto built = std::move(builder).build(std::move(context), std::move(owned));
    if (!built) throw std::runtime_error(built.error().message);
    app = std::move(built).value();
    app->run();
  }

  // Deliveries go to this object: it must stay where it was made.
  BridgeFixture(const BridgeFixture&) = delete;
  BridgeFixture& operator=(const BridgeFixture&) = delete;

  static Config default_config() {
    Config config;
    config.product_name = "Zuna Timer";
    config.version = "1.0.2";
    config.identifier = "app.zunaworks.timer";
    WindowConfig main;
    WindowConfig other;
    other.label = "other";
    config.windows = {main, other};
    return config;
  }

  // Calls `command` from the web view of window `label` and waits for the reply.
  PageReply call(const std::string& command, const std::string& body = "{}", const std::string& label = "main") {
    const auto response = send(command, body, label);
    for (int i = 0; i < 2000 && !*response; ++i) {
      platform->drain();
      if (!*response) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!*response) return {0, nullptr};
    auto value = nlohmann::json::parse((*response)->body, nullptr, false);
    return {(*response)->status, value};
  }

  // Calls `command` as `call` does, without waiting: the reply arrives in
  // what this gives, if it comes.
  std::shared_ptr<std::optional<SchemeResponse>> send(const std::string& command, const std::string& body = "{}",
                                                      const std::string& label = "main") {
    auto response = std::make_shared<std::optional<SchemeResponse>>();
    WebView& view = app->window(label)->webview();
    platform->schemes.at("ipc")(view, SchemeRequest{std::string(ipc_origin) + "/" + testing_support::encode_uri_component(command), "POST", {}, body},
                                [response](SchemeResponse r) { *response = std::move(r); });
    return response;
  }

  void show_remote_content(const std::string& label) { platform->windows.at(label)->url = "https://example.com/"; }

  std::shared_ptr<Bridge> bridge;
  MemoryPlatform* platform = nullptr;
  std::unique_ptr<App> app;
  std::vector<Delivered> delivered;
};

// A grant of `operations` ("plugin:NAME|OP") to window main, local content,
// with the opener's four URL patterns as its global scope.
inline ResolvedPermissions grant_to_main(std::initializer_list<const char*> operations) {
  ResolvedPermissions resolved;
  for (const char* key : operations)
    resolved.allowed[key] = {Grant{ExecutionContext::Local, {"main"}, {}, std::nullopt}};
  Scope urls;
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) urls.allow.push_back({{"url", pattern}});
  resolved.global_scopes["opener"] = urls;
  return resolved;
}

}  // namespace shell::testing
