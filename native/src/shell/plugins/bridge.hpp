#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/permissions.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/webview.hpp"

namespace shell {

inline constexpr std::string_view ipc_scheme = "ipc";
inline constexpr std::string_view ipc_origin = "ipc://localhost";

// One call of a plugin operation that passed the permission check.
struct OperationCall {
  App& app;
  WebView& webview;
  CallSite site;
  // The arguments object; null when the body was not a JSON object.
  nlohmann::json args;
  // Answers the call. Main thread only; see Bridge::spawn_blocking.
  std::function<void(CommandReply)> reply;
};

using Operation = std::function<void(OperationCall&)>;

// Hands an event to a page listener: `handler` is the id the page chose,
// `event` is {event, id, payload}. The web view evaluates a call of the shell
// object's `dispatch`; the development host streams it instead.
using EventDelivery = std::function<void(WebView&, const nlohmann::json& handler, const nlohmann::json& event)>;

// Host-side objects that the page refers to by resource id.
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<void> resource);
  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    const auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  bool close(std::uint32_t rid) { return resources_.erase(rid) > 0; }

 private:
  std::map<std::uint32_t, std::shared_ptr<void>> resources_;
  std::uint32_t next_ = 1;
};

// Hands work to the main thread while the application lives. A worker may
// finish after the application has gone (a command in flight at quit); its
// reply is then dropped instead of reaching a destroyed event loop. Work
// handed over on the main thread itself runs at once.
class MainThreadGate {
 public:
  // On the main thread, once the application exists.
  void open(App& app);
  void close();
  void post(std::function<void()> task);

 private:
  std::mutex mutex_;
  App* app_ = nullptr;
  std::thread::id main_thread_;
};

// The command bridge between the page and the host: every request of the
// `ipc:` scheme (or of the development host's HTTP bridge) comes through
// `handle`. Plugin operations are checked against the permission set and
// run here; every other command goes to the application's command handler.
// Used on the main thread, except the tasks of `spawn_blocking` and `spawn_waiting`.
class Bridge {
 public:
  Bridge(ResolvedPermissions permissions, EventDelivery delivery = evaluate_dispatch);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void add_operation(std::string key, Operation operation);

  // Answers one request. `command` is the percent-decoded command name. The
  // reply handed to the command handler may be called from any thread.
  void invoke(App& app, WebView& webview, const std::string& command, std::string body,
              std::function<void(CommandReply)> reply);

  // The `ipc:` scheme handler: POST ipc://localhost/<command>.
  void handle(App& app, WebView& webview, SchemeRequest request, SchemeResponder respond);

  // Runs `work` off the main thread; the continuation it returns then runs on
  // the main thread and gives the reply.
  using Continuation = std::function<CommandReply()>;
  void spawn_blocking(OperationCall& call, std::function<Continuation()> work);
  // Runs `work` as spawn_blocking does, but on a thread of its own: for
  // waits without a bound (a program that its user keeps open for hours),
  // which would hold a blocking worker from every other operation
  // meanwhile. The bridge waits for `work` as it goes, so `work` must end
  // soon once `ending()` is requested.
  void spawn_waiting(OperationCall& call, std::function<Continuation()> work);
  // Asked to stop when the bridge goes with the application: work that waits
  // on the network or on another program ends then, rather than keep the
  // application's end waiting.
  std::stop_token ending() const { return ending_.get_token(); }

  // Sends a message to a page channel (a listener id the page passed as an
  // argument). Callable from any thread.
  void send_to_channel(WebView& webview, nlohmann::json channel, nlohmann::json message);

  const ResolvedPermissions& permissions() const { return permissions_; }
  ResourceTable& resources() { return resources_; }

  // The shell's own plugin: registers the `ipc:` scheme, the shell object
  // script for a bridge at `bridge_base` and the core operations (app,
  // event, resources).
  static Plugin core_plugin(std::shared_ptr<Bridge> bridge, std::string bridge_base = std::string(ipc_origin));

  static void evaluate_dispatch(WebView& webview, const nlohmann::json& handler, const nlohmann::json& event);

 private:
  void add_core_operations();
  void listen(OperationCall& call);
  void watch_focus(App& app, Window& window);
  CallSite call_site(WebView& webview) const;

  ResolvedPermissions permissions_;
  EventDelivery delivery_;
  std::map<std::string, Operation> operations_;
  ResourceTable resources_;
  std::set<std::string> watched_windows_;
  std::shared_ptr<MainThreadGate> gate_ = std::make_shared<MainThreadGate>();
  std::stop_source ending_;
  runtime::Runtime blocking_{2};
  std::vector<std::future<void>> waiting_;
};

// The page-side shell object, for a bridge at `bridge_base` ("ipc://localhost"
// in the web view, "/ipc" in the development host).
std::string shell_object_script(std::string_view bridge_base);

// Reply helpers for operations.
CommandReply reply_value(const nlohmann::json& value);
CommandReply reply_error(std::string text);
inline CommandReply reply_null() { return reply_value(nullptr); }
CommandReply not_supported(std::string_view key);

// The HTTP form of a reply: 200 with JSON, or 400 with the text as a JSON string.
SchemeResponse to_response(const CommandReply& reply);

// Reads a string argument; the error names the key and the operation.
Result<std::string, std::string> string_arg(const OperationCall& call, std::string_view operation,
                                            std::string_view key);
Result<std::uint32_t, std::string> id_arg(const OperationCall& call, std::string_view operation,
                                          std::string_view key);

}  // namespace shell
