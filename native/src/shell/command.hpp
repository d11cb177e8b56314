#pragma once

#include <functional>
#include <string>

#include "shell/result.hpp"

namespace shell {

class App;
class WebView;

// A reply to the page: JSON text on success, a failure text otherwise.
using CommandReply = Result<std::string, std::string>;

// One command request from a page that does not name a plugin operation.
struct CommandRequest {
  std::string command;
  // The request body as the page sent it (JSON text of the arguments).
  std::string body;
  // The web view that sent it, as the platform knows it.
  WebView* webview = nullptr;
  // Answers the request; may be moved into a task and called later. A reply
  // from another thread must go through App::run_on_main_thread.
  std::function<void(CommandReply)> reply;
};

// Returns false when it does not know the command; the request is then
// rejected by the shell.
using CommandHandler = std::function<bool(App&, CommandRequest&)>;

}  // namespace shell
