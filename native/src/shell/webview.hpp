#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/error.hpp"

namespace shell {

class Window;

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request that a web view made to a URI scheme the application answers.
struct SchemeRequest {
  std::string url;
  std::string method;
  Headers headers;
  std::string body;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::string body;
};

// Answers one scheme request. It may be called later (an asynchronous command
// answers when its task ends), but only once, and only on the main thread.
using SchemeResponder = std::function<void(SchemeResponse)>;

class WebView;

// Called on the main thread for every request of the scheme, with the web
// view that made it: the handler learns the caller from the platform, never
// from what the page claims.
using SchemeHandler = std::function<void(WebView&, SchemeRequest, SchemeResponder)>;

// The page inside a window. Exactly one per window, under the window's label.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual Window& window() = 0;
  // The address of the document currently shown, as the platform reports it.
  virtual std::string url() const = 0;
  // Runs a script in the page's main frame; its result is not reported.
  virtual void evaluate_script(const std::string& script) = 0;
  // The logical pixels that one CSS pixel of the page takes: more than one
  // where the engine draws the page larger, as it does for larger fonts.
  virtual double zoom() const = 0;
};

}  // namespace shell
