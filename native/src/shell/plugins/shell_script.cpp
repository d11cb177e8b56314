#include "shell/plugins/bridge.hpp"

namespace shell {
namespace {

// The page-side end of the bridge. It runs before the page's own scripts, so
// the page finds it at start; it sends every call to the host and lets the
// host deliver events through `dispatch`. Replies: 200 carries the result as
// JSON, any other status the failure text as a JSON string.
constexpr std::string_view kScript = R"JS((function () {
  if (window.__ZUNA_SHELL__) return;
  var base = __BRIDGE__;
  var listeners = new Map();
  function parse(text) {
    if (text === '') return null;
    try { return JSON.parse(text); } catch (e) { return text; }
  }
  var shell = {
    listeners: listeners,
    invoke: function (command, args) {
      return fetch(base + '/' + encodeURIComponent(command), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args === undefined ? {} : args)
      }).then(function (response) {
        return response.text().then(function (text) {
          var value = parse(text);
          if (response.status === 200) return value;
          throw value;
        });
      });
    },
    dispatch: function (listenerId, event) {
      var listener = listeners.get(listenerId);
      if (typeof listener === 'function') listener(event);
    }
  };
  Object.defineProperty(window, '__ZUNA_SHELL__', { value: shell, writable: false, configurable: false });
})();
)JS";

}  // namespace

std::string shell_object_script(std::string_view bridge_base) {
  std::string script(kScript);
  const std::string placeholder = "__BRIDGE__";
  script.replace(script.find(placeholder), placeholder.size(), nlohmann::json(std::string(bridge_base)).dump());
  return script;
}

}  // namespace shell
