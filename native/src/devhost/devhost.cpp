#include "devhost/devhost.hpp"

#include <httplib.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "shell/assets.hpp"

namespace devhost {
namespace {

using namespace std::chrono_literals;

// The tray is looked up under this id in platform->trays, both for /__state and for /__tray picks.
constexpr const char* kTrayId = "zuna-timer-tray";

// The in-memory desktop with an event loop that waits for work, as the
// HTTP threads hand every request to the main thread.
class LoopPlatform : public shell::MemoryPlatform {
 public:
  // on_ready runs before the loop starts. Each task runs with the lock released, so a task may
  // itself call run_on_main_thread or exit without deadlocking; the continue re-checks exit_code
  // after every wakeup, spurious ones included.
  int run(std::function<void()> on_ready) override {
    on_ready();
    std::unique_lock lock(mutex_);
    while (!exit_code) {
      if (tasks_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
    // From here on, run_on_main_thread drops new tasks and queued ones are discarded. Their
    // promises are never set, so waiters poll closed() instead.
    closed_ = true;
    tasks_.clear();
    return *exit_code;
  }

  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_code = code;
    wake_.notify_all();
  }

  void run_on_main_thread(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
    wake_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

// Server-sent events for every connected page: a bounded log that each
// stream reads from its own position.
class EventHub {
 public:
  // first_ is the absolute index of log_.front(), so positions stay valid as old messages drop.
  // For example, after 1001 publishes, first_ is 1, log_ holds indices 1 to 1000, and end() is
  // 1001.
  void publish(std::string message) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(message));
    if (log_.size() > kKept) {
      log_.pop_front();
      ++first_;
    }
    wake_.notify_all();
  }

  // New streams start here, so a page receives only events published after it connected.
  std::size_t end() const {
    std::lock_guard lock(mutex_);
    return first_ + log_.size();
  }

  // The messages from `position` on, waiting a while for one; `position`
  // moves past what is returned.
  std::vector<std::string> wait_from(std::size_t& position) {
    std::unique_lock lock(mutex_);
    // The one-second limit lets a stream send a keep-alive and notice close() even when nothing is
    // published.
    wake_.wait_for(lock, 1s, [&] { return closed_ || first_ + log_.size() > position; });
    std::vector<std::string> out;
    // A reader more than kKept messages behind skips the dropped ones: position 3 with first_ 10
    // jumps to 10.
    position = std::max(position, first_);
    for (; position < first_ + log_.size(); ++position) out.push_back(log_[position - first_]);
    return out;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  static constexpr std::size_t kKept = 1000;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> log_;
  std::size_t first_ = 0;
  bool closed_ = false;
};

// Each message's data is the {handler, event} JSON that create's bridge callback publishes.
constexpr const char* kEventStreamScript = R"JS((function () {
  var source = new EventSource('/events');
  source.onmessage = function (message) {
    var delivery = JSON.parse(message.data);
    window.__ZUNA_SHELL__.dispatch(delivery.handler, delivery.event);
  };
})();
)JS";

// The bridge's cross-origin headers are for the web view's own scheme; here
// the page is same-origin, and other sites must not read the replies.
bool cross_origin_header(const std::string& name) { return strncasecmp(name.c_str(), "Access-Control-", 15) == 0; }

// Content-Type is passed separately to set_content, defaulting to application/octet-stream when
// absent. Access-Control-* headers are dropped, and every other header is copied.
void send(httplib::Response& out, const shell::SchemeResponse& in) {
  out.status = in.status;
  std::string type = "application/octet-stream";
  for (const auto& [name, value] : in.headers) {
    if (strcasecmp(name.c_str(), "Content-Type") == 0) type = value;
    else if (!cross_origin_header(name)) out.set_header(name, value);
  }
  out.set_content(in.body, type);
}

}  // namespace

class DevHost::Impl {
 public:
  // Not owning: the platform belongs to app once it is built.
  LoopPlatform* platform = nullptr;
  std::unique_ptr<shell::App> app;
  std::shared_ptr<shell::Bridge> bridge;
  EventHub events;
  httplib::Server server;

  // Runs `task` on the main thread and waits for its result; none when the
  // loop has ended.
  template <typename T>
  std::optional<T> on_main(std::function<T()> task) {
    // The promise is shared so that a task still queued when on_main gives up can set it without
    // touching a destroyed object.
    auto result = std::make_shared<std::promise<T>>();
    auto future = result->get_future();
    platform->run_on_main_thread([task = std::move(task), result] { result->set_value(task()); });
    // Polling is needed because a task dropped after close never sets the promise, so waiting
    // alone could block forever.
    while (future.wait_for(100ms) != std::future_status::ready)
      if (platform->closed()) return std::nullopt;
    return future.get();
  }

  // Requests must name this host (no other name rebound to loopback), and
  // requests that act must come from its own page: a site open in the same
  // browser may send a form or a plain POST here, but never with our origin.
  void guard(int port) {
    server.set_pre_routing_handler([port](const httplib::Request& request, httplib::Response& response) {
      const std::string suffix = ":" + std::to_string(port);
      const std::string host = request.get_header_value("Host");
      const bool own_host = host == "127.0.0.1" + suffix || host == "localhost" + suffix;
      const bool acts = request.method != "GET" && request.method != "HEAD";
      const std::string origin = request.get_header_value("Origin");
      const bool own_origin = origin.empty() || origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
      if (own_host && (!acts || own_origin)) return httplib::Server::HandlerResponse::Unhandled;
      response.status = 403;
      response.set_content("\"only this host's own page may use it\"", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    });
  }

  void routes() {
    // The capture is the command name, handed to the bridge unchanged.
    server.Post(R"(/ipc/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
      invoke(request.matches[1], request.body, response);
    });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& response) { stream_events(response); });
    server.Get("/__state", [this](const httplib::Request&, httplib::Response& response) {
      // The tray and window models belong to the loop thread, so they are read there.
      auto state = on_main<std::string>([this] { return state_json(*platform, kTrayId).dump(); });
      if (!state) return unavailable(response);
      response.set_content(*state, "application/json");
    });
    server.Post(R"(/__tray/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::string item = request.matches[1];
      // item is captured by value because the task runs on the loop thread.
      auto picked = on_main<bool>([this, item] {
        const auto tray = platform->trays.find(kTrayId);
        if (tray == platform->trays.end() || !tray->second->on_menu_event) return false;
        tray->second->on_menu_event(*app, item);
        return true;
      });
      if (!picked) return;  // the pick ended the application
      // 404 means there is no tray, or the tray has no menu handler.
      response.status = *picked ? 204 : 404;
    });
    server.Get("/__shell.js", [this](const httplib::Request&, httplib::Response& response) {
      std::string script;
      // Each document-start script goes on its own line, followed by the event-stream listener.
      for (const auto& part : platform->document_start_scripts) script += part + "\n";
      response.set_content(script + kEventStreamScript, "text/javascript");
    });
    // Registered after the specific GET routes, which httplib tries first in registration order.
    server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
      serve_page(request.path, response);
    });
  }

  void invoke(const std::string& command, const std::string& body, httplib::Response& response) {
    // The bridge may reply later than the posted task returns, so the reply callback holds the
    // promise on its own.
    auto replied = std::make_shared<std::promise<shell::SchemeResponse>>();
    auto future = replied->get_future();
    platform->run_on_main_thread([this, command, body, replied] {
      shell::WebView& view = app->window("main")->webview();
      bridge->invoke(*app, view, command, body,
                     [replied](shell::CommandReply reply) { replied->set_value(shell::to_response(reply)); });
    });
    while (future.wait_for(100ms) != std::future_status::ready)
      if (platform->closed()) return unavailable(response);
    send(response, future.get());
  }

  void stream_events(httplib::Response& response) {
    // Kept in shared state because httplib calls the provider repeatedly for one connection; each
    // call blocks up to a second in wait_from.
    auto position = std::make_shared<std::size_t>(events.end());
    auto greeted = std::make_shared<bool>(false);
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider("text/event-stream", [this, position, greeted](std::size_t, httplib::DataSink& sink) {
      if (events.closed()) {
        sink.done();
        return true;
      }
      if (!*greeted) {
        // Tells the client at once that the stream is open.
        *greeted = true;
        // Eight bytes: ": open\n\n", an event-stream comment line.
        return sink.write(": open\n\n", 8);
      }
      const auto messages = events.wait_from(*position);
      // After a wait that times out, a comment line keeps the connection alive, and a failed write
      // ends the stream.
      std::string chunk = messages.empty() ? ": keep-alive\n\n" : "";
      for (const auto& message : messages) chunk += "data: " + message + "\n\n";
      return sink.write(chunk.data(), chunk.size());
    });
  }

  void serve_page(const std::string& path, httplib::Response& response) {
    const auto& context = app->context();
    // The asset is resolved as if requested under the web view's page origin, so lookup and CSP
    // match the embedded scheme.
    auto page = shell::serve_asset(context.assets, context.config.content_security_policy,
                                   std::string(shell::page_origin) + path);
    for (const auto& [name, value] : page.headers)
      if (name == "Content-Type" && value.starts_with("text/html")) page.body = with_shell_script(page.body);
    send(response, page);
  }

  static void unavailable(httplib::Response& response) {
    response.status = 503;
    response.set_content("\"the host is shutting down\"", "application/json");
  }
};

std::string with_shell_script(const std::string& html) {
  const std::string tag = "<script src=\"/__shell.js\"></script>";
  const auto head = html.find("<head>");
  // Matching is case-sensitive: "<HEAD>" is not found, so the tag is prepended.
  // "<html><head><title>" becomes "<html><head><script…></script><title>".
  if (head == std::string::npos) return tag + html;
  return html.substr(0, head + 6) + tag + html.substr(head + 6);
}

nlohmann::json state_json(const shell::MemoryPlatform& platform, const std::string& tray_id) {
  // These defaults are reported when no tray has this id; a missing main window likewise reports
  // invisible and 0 by 0.
  nlohmann::json tray = {{"tooltip", ""}, {"menu", nlohmann::json::array()}};
  if (const auto it = platform.trays.find(tray_id); it != platform.trays.end()) {
    tray["tooltip"] = it->second->tooltip;
    for (const auto& item : it->second->menu.items) {
      // Separators carry only the flag, without an id, text or enabled state.
      if (item.separator) tray["menu"].push_back({{"separator", true}});
      else tray["menu"].push_back({{"id", item.id}, {"text", item.text}, {"enabled", item.enabled}});
    }
  }
  nlohmann::json window = {{"visible", false}, {"width", 0}, {"height", 0}};
  if (const auto it = platform.windows.find("main"); it != platform.windows.end())
    window = {{"visible", it->second->visible}, {"width", it->second->size.width}, {"height", it->second->size.height}};
  return {{"tray", tray}, {"window", window}};
}

DevHost::DevHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DevHost::~DevHost() = default;

shell::Outcome<std::unique_ptr<DevHost>> DevHost::create(Parts parts) {
  auto impl = std::make_unique<Impl>();
  Impl* self = impl.get();
  impl->bridge = std::make_shared<shell::Bridge>(
      std::move(parts.permissions), [self](shell::WebView&, const nlohmann::json& handler, const nlohmann::json& event) {
        // The replace error handler turns invalid UTF-8 in an event into replacement characters
        // instead of throwing.
        self->events.publish(nlohmann::json{{"handler", handler}, {"event", event}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
      });
  shell::Builder builder;
  // The core plugin is added first, then the caller's plugins, then the setup step.
  builder.plugin(shell::Bridge::core_plugin(impl->bridge, "/ipc"));
  if (parts.plugins) parts.plugins(builder, impl->bridge);
  if (parts.setup) builder.setup(std::move(parts.setup));
  auto platform = std::make_unique<LoopPlatform>();
  impl->platform = platform.get();
  auto app = std::move(builder).build(std::move(parts.context), std::move(platform));
  if (!app) return shell::Err{std::move(app).error()};
  impl->app = std::move(app).value();
  // Routes are registered only once app exists, because every handler dereferences it.
  impl->routes();
  return std::unique_ptr<DevHost>(new DevHost(std::move(impl)));
}

std::optional<int> DevHost::bind(int port) {
  // Loopback only: the bridge answers whoever connects.
  const int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                              : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return std::nullopt;
  // The guard compares Host and Origin against the port actually bound, which matters when 0 was
  // asked for.
  impl_->guard(bound);
  return bound;
}

int DevHost::run() {
  // Also set when listen fails, so the wait below cannot spin forever.
  std::atomic<bool> serving_ended = false;
  std::thread serving([this, &serving_ended] {
    impl_->server.listen_after_bind();
    serving_ended = true;
  });
  // The server ignores a stop that comes before it runs, and the application
  // may end before then (in its setup): the stop below must not be lost.
  while (!impl_->server.is_running() && !serving_ended) std::this_thread::sleep_for(1ms);
  // The application's event loop runs on this thread until exit is called.
  const int code = impl_->app->run();
  // Closing the hub first lets each open event stream finish with done, so stop and join are not
  // held up by stream providers.
  impl_->events.close();
  impl_->server.stop();
  serving.join();
  // The restart runs only after the server has stopped and its thread has joined.
  if (const auto restart = impl_->app->take_restart()) restart();
  return code;
}

}  // namespace devhost
