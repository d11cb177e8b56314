/*
 * Connects pages to native code. `handle` decodes requests arriving on the IPC URI scheme, and
 * `invoke` checks them and sends each one either to the application's own command handler or to an
 * operation registered under a "plugin:NAME|OPERATION" key. Replies become JSON scheme responses.
 * Work that must not block the main thread runs on worker threads, and its result returns through
 * the shared MainThreadGate, which drops it once closed. `core_plugin` opens that gate and
 * registers the scheme and the page script while the application is built.
 */
#include "shell/plugins/bridge.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "shell/assets.hpp"
#include "shell/text.hpp"

namespace shell {
namespace {

// The version of this shell, as "plugin:app|shell_version" reports it.
constexpr const char* kShellVersion = "1.0.0";

const Headers& cors_headers() {
  // The caller is known from its web view, not from its origin, so any
  // origin may read the replies; only the page's own view can reach them.
  static const Headers headers = {{"Access-Control-Allow-Origin", "*"},
                                  {"Access-Control-Allow-Methods", "POST, OPTIONS"},
                                  {"Access-Control-Allow-Headers", "Content-Type"}};
  return headers;
}

bool valid_event_name(const std::string& name) {
  // Only ASCII letters, digits and - / : _ are allowed, and the name must not be empty. The
  // unsigned char parameter keeps isalnum defined for bytes above 127.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// Listeners name their target as a window label, as {"label": ...}, or not at
// all (or {"kind": "Any"}) for every emission of the event.
Result<EventTarget, std::string> read_target(const nlohmann::json& args) {
  const auto it = args.find("target");
  // A missing or null target means every listener of the event; a string is taken as a window
  // label.
  if (it == args.end() || it->is_null()) return EventTarget{};
  if (it->is_string()) return EventTarget{it->get<std::string>()};
  if (it->is_object()) {
    const auto kind = it->find("kind");
    if (kind != it->end() && *kind == "Any") return EventTarget{};
    const auto label = it->find("label");
    if (label != it->end() && label->is_string()) return EventTarget{label->get<std::string>()};
  }
  // An object that is neither kind Any nor carries a string label is refused.
  return Err{std::string("invalid args `target` for command `listen`: expected a window label")};
}

std::string missing_key(std::string_view operation, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(operation) + "`: command " +
         std::string(operation) + " missing required key " + std::string(key);
}

std::string wrong_type(std::string_view operation, std::string_view key, std::string_view expected,
                       const nlohmann::json& got) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(operation) +
         "`: invalid type: " + got.type_name() + ", expected " + std::string(expected);
}

Result<const nlohmann::json*, std::string> required(const OperationCall& call, std::string_view operation,
                                                    std::string_view key) {
  // Arguments that are not an object report every key as missing; this includes the null that
  // invoke stores for an unparsable body.
  if (!call.args.is_object()) return Err{missing_key(operation, key)};
  const auto it = call.args.find(std::string(key));
  if (it == call.args.end()) return Err{missing_key(operation, key)};
  return &*it;
}

}  // namespace

std::uint32_t ResourceTable::add(std::shared_ptr<void> resource) {
  const std::uint32_t rid = next_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

// A successful reply holds the value already dumped as JSON text, which to_response sends
// unchanged as the body.
CommandReply reply_value(const nlohmann::json& value) { return value.dump(); }
CommandReply reply_error(std::string text) { return Err{std::move(text)}; }
CommandReply not_supported(std::string_view key) {
  return Err{std::string(key) + " is not supported on this platform"};
}

SchemeResponse to_response(const CommandReply& reply) {
  SchemeResponse response;
  response.headers = cors_headers();
  response.headers.emplace_back("Content-Type", "application/json");
  if (reply.ok()) {
    response.body = reply.value();
  } else {
    // A failure becomes status 400 with the error text as a JSON string. Invalid UTF-8 in the text
    // is replaced instead of making dump throw.
    response.status = 400;
    response.body = nlohmann::json(reply.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return response;
}

Result<std::string, std::string> string_arg(const OperationCall& call, std::string_view operation,
                                            std::string_view key) {
  auto value = required(call, operation, key);
  if (!value) return Err{std::move(value).error()};
  if (!value.value()->is_string()) return Err{wrong_type(operation, key, "a string", *value.value())};
  return value.value()->get<std::string>();
}

Result<std::uint32_t, std::string> id_arg(const OperationCall& call, std::string_view operation,
                                          std::string_view key) {
  auto value = required(call, operation, key);
  if (!value) return Err{std::move(value).error()};
  // Only a non-negative integer up to UINT32_MAX passes: -1, 2.5 and 4294967296 are all refused
  // with the type error.
  if (!value.value()->is_number_unsigned() || value.value()->get<std::uint64_t>() > UINT32_MAX)
    return Err{wrong_type(operation, key, "u32", *value.value())};
  return value.value()->get<std::uint32_t>();
}

void MainThreadGate::open(App& app) {
  std::lock_guard lock(mutex_);
  app_ = &app;
  // The thread that opens the gate is treated as the main thread from then on.
  main_thread_ = std::this_thread::get_id();
}

void MainThreadGate::close() {
  std::lock_guard lock(mutex_);
  app_ = nullptr;
}

void MainThreadGate::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  // Once the gate is closed, posted tasks are dropped without running.
  if (!app_) return;
  if (std::this_thread::get_id() != main_thread_) {
    // From any other thread, the task is handed to the application's main-thread queue.
    app_->run_on_main_thread(std::move(task));
    return;
  }
  // On the main thread the task runs at once. The lock is released first so that the task may post
  // again without deadlock.
  lock.unlock();
  task();
}

Bridge::Bridge(ResolvedPermissions permissions, EventDelivery delivery)
    : permissions_(std::move(permissions)), delivery_(std::move(delivery)) {
  add_core_operations();
}

Bridge::~Bridge() {
  // Before the workers are joined: what they finish now has nowhere to go.
  gate_->close();
  ending_.request_stop();
}

void Bridge::add_operation(std::string key, Operation operation) { operations_[std::move(key)] = std::move(operation); }

CallSite Bridge::call_site(WebView& webview) const {
  const std::string url = webview.url();
  const std::string origin(page_origin);
  // Content is local only when the URL is the page origin itself or a path under it. An address
  // that merely starts with the origin's text, such as the origin followed by ".example", is
  // remote.
  const bool local = url == origin || url.starts_with(origin + "/");
  return CallSite{webview.window().label(), webview.label(), local};
}

void Bridge::invoke(App& app, WebView& webview, const std::string& command, std::string body,
                    std::function<void(CommandReply)> reply) {
  // A window calling in for the first time gets its focus handler here.
  watch_focus(app, webview.window());
  const CallSite site = call_site(webview);
  if (!command.starts_with("plugin:")) {
    // The program's commands are meant for its own page only; a page that the
    // view was navigated to elsewhere must not sign out or book time.
    if (!site.local_content) return reply(Err{"command " + command + " not allowed from remote content"});
    // The command handler may answer from any thread. Its reply is posted through the gate, so the
    // responder runs on the main thread, or not at all once the gate is closed.
    auto from_any_thread = [gate = gate_, reply](CommandReply answer) {
      gate->post([reply, answer = std::move(answer)] { reply(answer); });
    };
    CommandRequest request{command, std::move(body), &webview, from_any_thread};
    const auto& handler = app.command_handler();
    // A missing handler, or one that returns false for the command, yields the not-found error.
    if (!handler || !handler(app, request)) reply(Err{"command " + command + " not found"});
    return;
  }
  // Permission is checked before the operation is looked up. An ungranted command is refused
  // whether or not an operation exists, and a granted one without an operation is reported as not
  // supported.
  auto granted = check_access(permissions_, command, site);
  if (!granted) return reply(Err{std::move(granted).error()});
  const auto operation = operations_.find(command);
  if (operation == operations_.end()) return reply(not_supported(command));
  auto args = nlohmann::json::parse(body, nullptr, false);
  // A body that fails to parse, or parses to something other than an object, is passed on as null.
  if (!args.is_object()) args = nullptr;
  OperationCall call{app, webview, site, std::move(args), std::move(reply)};
  operation->second(call);
}

void Bridge::handle(App& app, WebView& webview, SchemeRequest request, SchemeResponder respond) {
  if (request.method == "OPTIONS") {
    // CORS preflight requests are answered with 204 and the same headers, without invoking
    // anything.
    respond(SchemeResponse{204, cors_headers(), {}});
    return;
  }
  const std::string prefix = std::string(ipc_origin) + "/";
  if (request.method != "POST" || !request.url.starts_with(prefix)) {
    respond(to_response(reply_error("the bridge takes POST " + prefix + "<command>")));
    return;
  }
  // The command is the percent-decoded rest of the URL after the IPC origin and its slash.
  const std::string command = percent_decode(std::string_view(request.url).substr(prefix.size()));
  invoke(app, webview, command, std::move(request.body),
         [respond = std::move(respond)](CommandReply reply) { respond(to_response(reply)); });
}

void Bridge::spawn_blocking(OperationCall& call, std::function<Continuation()> work) {
  // `work` runs on a pool thread and returns a continuation. The gate carries that continuation to
  // the main thread, where calling it produces the reply. The reply is moved out of the call, so
  // call.reply must not be used afterwards.
  blocking_.spawn([gate = gate_, work = std::move(work), reply = std::move(call.reply)]() mutable {
    gate->post([reply = std::move(reply), then = work()] { reply(then()); });
  });
}

void Bridge::spawn_waiting(OperationCall& call, std::function<Continuation()> work) {
  // The threads of waits that have ended are joined now, not kept until the
  // bridge goes.
  std::erase_if(waiting_, [](const std::future<void>& wait) {
    return wait.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  auto wait = [gate = gate_, work = std::move(work), reply = std::move(call.reply)] {
    gate->post([reply, then = work()] { reply(then()); });
  };
  // Each wait gets its own thread from std::async. Its future is kept because a future from
  // std::async blocks in its destructor until the task ends.
  waiting_.push_back(std::async(std::launch::async, std::move(wait)));
}

void Bridge::send_to_channel(WebView& webview, nlohmann::json channel, nlohmann::json message) {
  WebView* view = &webview;
  // Delivery is posted through the gate, so it runs on the main thread or is dropped after the
  // gate closes.
  gate_->post([this, view, channel = std::move(channel), message = std::move(message)] {
    delivery_(*view, channel, message);
  });
}

void Bridge::evaluate_dispatch(WebView& webview, const nlohmann::json& handler, const nlohmann::json& event) {
  const auto dump = [](const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // The call is guarded so that a page without the shell object ignores it. Both values are dumped
  // with invalid UTF-8 replaced, so bad text does not make dumping throw.
  webview.evaluate_script("window.__ZUNA_SHELL__ && window.__ZUNA_SHELL__.dispatch(" + dump(handler) + ", " +
                          dump(event) + ");");
}

void Bridge::watch_focus(App& app, Window& window) {
  // Only one handler is added per window label; later calls from the same window add nothing.
  if (!watched_windows_.insert(window.label()).second) return;
  App* a = &app;
  const std::string label = window.label();
  window.on_event([a, label](WindowEvent event) {
    // Every event other than focused is reported as "window:blur". It goes to this window only,
    // with a null payload.
    a->events().emit_to(label, event == WindowEvent::focused ? "window:focus" : "window:blur", "null");
  });
}

void Bridge::listen(OperationCall& call) {
  auto event = string_arg(call, "listen", "event");
  if (!event) return call.reply(Err{std::move(event).error()});
  if (!valid_event_name(event.value())) return call.reply(reply_error("invalid event name"));
  auto target = read_target(call.args);
  if (!target) return call.reply(Err{std::move(target).error()});
  const auto handler = call.args.find("handler");
  // The handler may be an integer or a string; any other value, or none, is reported as a missing
  // key.
  if (handler == call.args.end() || !(handler->is_number_integer() || handler->is_string()))
    return call.reply(reply_error(missing_key("listen", "handler")));
  WebView* webview = &call.webview;
  const std::uint32_t id = call.app.events().listen(
      event.value(), std::move(target).value(),
      [this, webview, handler = *handler](const Event& emitted) {
        // Payloads arrive as JSON text, and text that does not parse is delivered as null.
        auto payload = nlohmann::json::parse(emitted.payload, nullptr, false);
        if (payload.is_discarded()) payload = nullptr;
        delivery_(*webview, handler, {{"event", emitted.name}, {"id", emitted.listener_id}, {"payload", payload}});
      });
  // The reply is the listener id, which unlisten takes back as "eventId".
  call.reply(reply_value(id));
}

void Bridge::add_core_operations() {
  // Builds an operation that replies with one text field of the configuration, picked by member
  // pointer.
  const auto config_text = [](std::string Config::*field) {
    return [field](OperationCall& call) { call.reply(reply_value(call.app.context().config.*field)); };
  };
  add_operation("plugin:app|version", config_text(&Config::version));
  add_operation("plugin:app|name", config_text(&Config::product_name));
  add_operation("plugin:app|identifier", config_text(&Config::identifier));
  add_operation("plugin:app|shell_version", [](OperationCall& call) { call.reply(reply_value(kShellVersion)); });
  add_operation("plugin:app|supports_multiple_windows", [](OperationCall& call) { call.reply(reply_value(true)); });
  add_operation("plugin:event|listen", [this](OperationCall& call) { listen(call); });
  add_operation("plugin:event|unlisten", [](OperationCall& call) {
    auto event = string_arg(call, "unlisten", "event");
    if (!event) return call.reply(Err{std::move(event).error()});
    auto id = id_arg(call, "unlisten", "eventId");
    if (!id) return call.reply(Err{std::move(id).error()});
    call.app.events().unlisten(event.value(), id.value());
    call.reply(reply_null());
  });
  const auto emit = [](bool addressed) {
    return [addressed](OperationCall& call) {
      const char* operation = addressed ? "emit_to" : "emit";
      auto event = string_arg(call, operation, "event");
      if (!event) return call.reply(Err{std::move(event).error()});
      if (!valid_event_name(event.value())) return call.reply(reply_error("invalid event name"));
      // An absent payload is sent as the JSON text null.
      const auto payload = call.args.value("payload", nlohmann::json()).dump();
      if (!addressed) {
        call.app.events().emit(event.value(), payload);
        return call.reply(reply_null());
      }
      auto target = read_target(call.args);
      if (!target) return call.reply(Err{std::move(target).error()});
      // emit_to with no target, or with kind Any, falls back to emitting to every listener.
      if (target.value().label) call.app.events().emit_to(*target.value().label, event.value(), payload);
      else call.app.events().emit(event.value(), payload);
      call.reply(reply_null());
    };
  };
  add_operation("plugin:event|emit", emit(false));
  add_operation("plugin:event|emit_to", emit(true));
  add_operation("plugin:resources|close", [this](OperationCall& call) {
    auto rid = id_arg(call, "close", "rid");
    if (!rid) return call.reply(Err{std::move(rid).error()});
    // An id for which the table's close returns false is reported as invalid.
    if (!resources_.close(rid.value())) return call.reply(reply_error("resource id " + std::to_string(rid.value()) + " is invalid"));
    call.reply(reply_null());
  });
}

Plugin Bridge::core_plugin(std::shared_ptr<Bridge> bridge, std::string bridge_base) {
  return Plugin{"core", nlohmann::json::object(), [bridge, bridge_base](App& app) -> Outcome<Unit> {
                  // Opening the gate here makes the thread that builds the application its main
                  // thread.
                  bridge->gate_->open(app);
                  App* a = &app;
                  // The application's plugins own the bridge, so that it goes (and
                  // closes its gate) before the platform; the platform's handler
                  // therefore holds it by plain pointer.
                  Bridge* b = bridge.get();
                  app.platform().register_uri_scheme(
                      std::string(ipc_scheme), [a, b](WebView& webview, SchemeRequest request, SchemeResponder respond) {
                        b->handle(*a, webview, std::move(request), std::move(respond));
                      });
                  app.platform().add_document_start_script(shell_object_script(bridge_base));
                  return Unit{};
                }};
}

}  // namespace shell
