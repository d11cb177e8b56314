// Evaluates script in the page of a running application through the web
// engine's remote inspector, which the engine serves on the address in the
// application's WEBKIT_INSPECTOR_HTTP_SERVER: the way a developer would look
// into the page, with no hook of the application's own.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <string>

#include "status_notifier_watcher.hpp"

namespace timer::testing {

// A loopback port that was free a moment ago, below the range that the
// system hands out for outgoing connections: a port from that range may still
// be held by a closed connection (TIME_WAIT) when the application binds it.
inline int free_loopback_port() {
  static std::minstd_rand pick(static_cast<unsigned>(getpid()));
  for (;;) {
    const int port = 20000 + static_cast<int>(pick() % 12000);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (bound) return port;
  }
}

class PageInspector {
 public:
  explicit PageInspector(int port) : port_(port), session_(soup_session_new()) {}
  ~PageInspector() { disconnect(); g_object_unref(session_); }
  PageInspector(const PageInspector&) = delete;
  PageInspector& operator=(const PageInspector&) = delete;

  // Connects to the page of the application that serves the inspector now
  // and waits until the page has loaded from the application's own scheme.
  bool connect() {
    disconnect();
    std::string socket_path;
    if (!wait_until([&] { return !(socket_path = page_socket_path()).empty(); }, 60000)) return false;
    const std::string url = "ws://127.0.0.1:" + std::to_string(port_) + socket_path;
    SoupMessage* message = soup_message_new("GET", url.c_str());
    soup_session_websocket_connect_async(
        session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* session, GAsyncResult* result, gpointer self) {
          auto* inspector = static_cast<PageInspector*>(self);
          inspector->socket_ = soup_session_websocket_connect_finish(SOUP_SESSION(session), result, nullptr);
          inspector->connect_answered_ = true;
          if (inspector->socket_) g_signal_connect(inspector->socket_, "message", G_CALLBACK(on_message), self);
        },
        this);
    g_object_unref(message);
    if (!wait_until([&] { return connect_answered_; }) || !socket_) return false;
    if (!wait_until([&] { return !target_.empty(); })) return false;
    return wait_until([&] { return evaluate("location.protocol + document.readyState") == "zuna:complete"; }, 60000);
  }

  // The value of `expression` in the page; nothing when it threw or no answer
  // came (the page may be ending).
  std::optional<nlohmann::json> evaluate(const std::string& expression) {
    const int id = ++last_id_;
    const nlohmann::json inner = {
        {"id", id}, {"method", "Runtime.evaluate"}, {"params", {{"expression", expression}, {"returnByValue", true}}}};
    const nlohmann::json outer = {{"id", id},
                                  {"method", "Target.sendMessageToTarget"},
                                  {"params", {{"targetId", target_}, {"message", inner.dump()}}}};
    if (!socket_ || soup_websocket_connection_get_state(socket_) != SOUP_WEBSOCKET_STATE_OPEN) return std::nullopt;
    soup_websocket_connection_send_text(socket_, outer.dump().c_str());
    if (!wait_until([&] { return replies_.contains(id) || !socket_open(); })) return std::nullopt;
    const auto reply = replies_.find(id);
    if (reply == replies_.end()) return std::nullopt;
    const nlohmann::json result = reply->second.value("result", nlohmann::json::object());
    replies_.erase(reply);
    if (result.value("wasThrown", false)) return std::nullopt;
    return result.value("result", nlohmann::json::object()).value("value", nlohmann::json());
  }

 private:
  void disconnect() {
    if (socket_) {
      g_signal_handlers_disconnect_by_data(socket_, this);
      g_object_unref(socket_);
    }
    socket_ = nullptr;
    connect_answered_ = false;
    target_.clear();
    replies_.clear();
  }

  bool socket_open() const {
    return socket_ && soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN;
  }

  // The inspector's list of pages names the socket of each; the application
  // has one.
  std::string page_socket_path() {
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/";
    SoupMessage* message = soup_message_new("GET", url.c_str());
    GBytes* body = soup_session_send_and_read(session_, message, nullptr, nullptr);
    g_object_unref(message);
    if (!body) return "";
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    const std::string text(data ? data : "", size);
    g_bytes_unref(body);
    std::smatch match;
    static const std::regex socket_pattern("/socket/\\d+/\\d+/WebPage");
    return std::regex_search(text, match, socket_pattern) ? match.str() : "";
  }

  static void on_message(SoupWebsocketConnection*, gint, GBytes* bytes, gpointer self) {
    auto* inspector = static_cast<PageInspector*>(self);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const auto message = nlohmann::json::parse(std::string(data, size), nullptr, false);
    if (!message.is_object()) return;
    const std::string method = message.value("method", "");
    const auto params = message.value("params", nlohmann::json::object());
    if (method == "Target.targetCreated") {
      // A provisional page becomes the page only once its load commits.
      const auto info = params.value("targetInfo", nlohmann::json::object());
      if (!info.value("isProvisional", false)) inspector->target_ = info.value("targetId", "");
    } else if (method == "Target.didCommitProvisionalTarget") {
      inspector->target_ = params.value("newTargetId", "");
    } else if (method == "Target.dispatchMessageFromTarget") {
      const auto inner = nlohmann::json::parse(params.value("message", ""), nullptr, false);
      if (inner.is_object() && inner.contains("id")) inspector->replies_[inner["id"].get<int>()] = inner;
    }
  }

  int port_;
  SoupSession* session_;
  SoupWebsocketConnection* socket_ = nullptr;
  bool connect_answered_ = false;
  std::string target_;
  int last_id_ = 0;
  std::map<int, nlohmann::json> replies_;
};

}  // namespace timer::testing
