/*
 * Tests the bridge that a page reaches by POSTing to the ipc scheme. Each test builds a
 * BridgeFixture over the in-memory platform with the core operations granted to window main, calls
 * commands as a page would, and checks each reply's status and JSON value. Plugin operations
 * ("plugin:NAME|OP") are checked against the calling window and whether its content is local.
 * Other commands go straight to the program's command handler. Event tests register listeners
 * through plugin:event|listen and read what the bridge's delivery callback recorded in the
 * fixture's delivered list.
 */
#include "shell/plugins/bridge.hpp"

#include <gtest/gtest.h>

#include "bridge_fixture.hpp"

namespace shell {
namespace {

using testing::BridgeFixture;
using testing::grant_to_main;

// With auto and braces this deduces a std::initializer_list<const char*>, the type grant_to_main
// takes. The grant covers window main showing local content, so window other and remote pages get
// none of these operations.
const auto kCore = {"plugin:app|version", "plugin:app|name", "plugin:app|bundle_type", "plugin:event|listen",
                    "plugin:event|unlisten", "plugin:event|emit", "plugin:resources|close"};

// The fixture is returned as a prvalue, so guaranteed copy elision builds it in the caller's
// variable even though copying is deleted. That matters because the bridge's delivery callback
// captured the fixture's this.
BridgeFixture core_fixture(CommandHandler handler = {}) {
  // Capturing handler by reference works because register_plugins runs inside the constructor,
  // while handler is still in scope.
  return BridgeFixture(grant_to_main(kCore), [&](Builder& builder, std::shared_ptr<Bridge>) {
    // An empty handler installs nothing, which is what makes every program command "not found" in
    // the test below.
    if (handler) builder.invoke_handler(handler);
  });
}

TEST(BridgeTest, PluginOperationsAreCheckedAgainstTheCallersWindowAndContent) {
  auto page = core_fixture();
  struct Case {
    const char* command;
    const char* window;
    bool remote;
    int status;
    nlohmann::json value;
  };
  // Expected results, case by case. Window main gets the version and product name from
  // default_config. Window other holds no grant, so it is refused. window|show is granted to
  // nobody, which gives a different message than a grant that does not match the caller.
  // bundle_type is granted but unsupported here. Every refusal arrives as status 400 with a JSON
  // string.
  const Case cases[] = {
      {"plugin:app|version", "main", false, 200, "1.0.2"},
      {"plugin:app|name", "main", false, 200, "Zuna Timer"},
      {"plugin:app|version", "other", false, 400, "plugin:app|version not allowed for this window or origin"},
      {"plugin:window|show", "main", false, 400, "plugin:window|show not allowed: the operation is not granted"},
      {"plugin:app|bundle_type", "main", false, 400, "plugin:app|bundle_type is not supported on this platform"},
      // last: the window keeps showing the remote page
      {"plugin:app|version", "main", true, 400, "plugin:app|version not allowed for this window or origin"},
  };
  for (const auto& c : cases) {
    // show_remote_content changes the window's URL and nothing restores it, which is why the
    // remote case must be the last one.
    if (c.remote) page.show_remote_content(c.window);
    const auto reply = page.call(c.command, "{}", c.window);
    EXPECT_EQ(reply.status, c.status) << c.command << " from " << c.window;
    EXPECT_EQ(reply.value, c.value) << c.command << " from " << c.window;
  }
}

// Window other has no grant at all, yet its program command still reaches the handler. When the
// handler returns false, the bridge answers 400 "command ... not found". Matching is
// case-sensitive, so "Hide_window" is declined.
TEST(BridgeTest, ProgramCommandsGoToTheHandlerWithoutPermissionCheck) {
  std::vector<std::string> seen;
  auto page = core_fixture([&](App&, CommandRequest& request) {
    // Records every call the handler sees, including declined ones, as command, body and caller
    // label.
    seen.push_back(request.command + " " + request.body + " " + request.webview->label());
    if (request.command != "hide_window") return false;
    // The reply is JSON text; call parses "null" into a null value.
    request.reply(std::string("null"));
    return true;
  });
  EXPECT_EQ(page.call("hide_window", R"({"x":1})", "other").value, nullptr);
  const auto unknown = page.call("Hide_window");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.value, "command Hide_window not found");
  // The second call used call's defaults: body "{}" and window main.
  EXPECT_EQ(seen, (std::vector<std::string>{"hide_window {\"x\":1} other", "Hide_window {} main"}));
}

TEST(BridgeTest, WithoutAHandlerEveryProgramCommandIsNotFound) {
  auto page = core_fixture();
  EXPECT_EQ(page.call("zuna_logout").value, "command zuna_logout not found");
}

TEST(BridgeTest, SchemeAnswersPreflightAndRefusesOtherMethodsAndBadPaths) {
  auto page = core_fixture();
  // Calls the scheme handler directly to send methods and URLs that call never produces. All five
  // answers are asserted without a drain, so each arrives within its handler call.
  auto& handler = page.platform->schemes.at("ipc");
  WebView& view = page.app->window("main")->webview();
  std::vector<SchemeResponse> responses;
  const auto keep = [&](SchemeResponse r) { responses.push_back(std::move(r)); };
  // %3A and %7C are the percent-encoded ':' and '|'. OPTIONS is the CORS preflight and gets 204
  // without running the operation.
  handler(view, {"ipc://localhost/plugin%3Aapp%7Cversion", "OPTIONS", {}, ""}, keep);
  handler(view, {"ipc://localhost/plugin%3Aapp%7Cversion", "GET", {}, ""}, keep);
  handler(view, {"ipc://localhost/plugin%3Aapp%7", "POST", {}, "{}"}, keep);  // no such operation
  // The path is valid but the origin is not the ipc one, so it is refused.
  handler(view, {"zuna://localhost/plugin%3Aapp%7Cversion", "POST", {}, "{}"}, keep);
  handler(view, {"ipc://localhost/plugin%3Aapp%7Cversion", "POST", {}, "{}"}, keep);
  ASSERT_EQ(responses.size(), 5u);
  EXPECT_EQ(responses[0].status, 204);
  for (int i : {1, 2, 3}) EXPECT_EQ(responses[i].status, 400) << i;
  EXPECT_EQ(responses[4].status, 200);
  EXPECT_EQ(responses[4].body, "\"1.0.2\"");
  // Every response, including the preflight and the refusals, must carry
  // Access-Control-Allow-Origin: *. Without it the page could not read the error bodies.
  for (const auto& response : responses) {
    const auto allow_origin = std::find(response.headers.begin(), response.headers.end(),
                                        std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"});
    EXPECT_NE(allow_origin, response.headers.end());
  }
}

TEST(BridgeTest, ListenersReceiveTheirEventsUntilTheyUnlisten) {
  auto page = core_fixture();
  // The reply value is the listener id. The delivered event carries it back as "id", and unlisten
  // takes it as eventId.
  const auto any = page.call("plugin:event|listen", R"({"event":"tray-action","target":{"kind":"Any"},"handler":7})");
  ASSERT_EQ(any.status, 200) << any.value;
  // The payload is emitted as JSON text and arrives parsed, as the nested object checked below.
  // Delivery happens during emit, since no drain runs before the size check.
  page.app->events().emit("tray-action", R"({"action":"stop","project_id":null})");
  ASSERT_EQ(page.delivered.size(), 1u);
  EXPECT_EQ(page.delivered[0].webview, "main");
  EXPECT_EQ(page.delivered[0].handler, 7);
  EXPECT_EQ(page.delivered[0].event,
            (nlohmann::json{{"event", "tray-action"}, {"id", any.value}, {"payload", {{"action", "stop"}, {"project_id", nullptr}}}}));

  // dump() writes the id back into the body in its JSON form.
  EXPECT_EQ(page.call("plugin:event|unlisten", R"({"event":"tray-action","eventId":)" + any.value.dump() + "}").status, 200);
  page.app->events().emit("tray-action", "null");
  EXPECT_EQ(page.delivered.size(), 1u);
}

TEST(BridgeTest, FocusChangesReachListenersWhoseTargetIsThatWindow) {
  auto page = core_fixture();
  // A target can be a bare label or {"kind":"Window","label":...}; both forms match window main.
  // The third listener targets other, so main's focus never reaches handler 3.
  ASSERT_EQ(page.call("plugin:event|listen", R"({"event":"window:focus","target":"main","handler":1})").status, 200);
  ASSERT_EQ(page.call("plugin:event|listen", R"({"event":"window:blur","target":{"kind":"Window","label":"main"},"handler":2})").status, 200);
  ASSERT_EQ(page.call("plugin:event|listen", R"({"event":"window:focus","target":"other","handler":3})").status, 200);
  page.platform->send_window_event("main", WindowEvent::focused);
  page.platform->send_window_event("main", WindowEvent::blurred);
  ASSERT_EQ(page.delivered.size(), 2u);
  EXPECT_EQ(page.delivered[0].handler, 1);
  EXPECT_EQ(page.delivered[0].event["event"], "window:focus");
  EXPECT_EQ(page.delivered[1].handler, 2);
  EXPECT_EQ(page.delivered[1].event["event"], "window:blur");
}

TEST(BridgeTest, MalformedEventArgumentsAreRefused) {
  auto page = core_fixture();
  // In order, the bodies have: no event, an empty event name, a name with a space, no handler, an
  // array handler, a numeric target, and a body that is not JSON. Each must give 400 with a string
  // message.
  const char* bodies[] = {
      R"({"target":"main","handler":1})",
      R"({"event":"","handler":1})",
      R"({"event":"a b","handler":1})",
      R"({"event":"tray-action"})",
      R"({"event":"tray-action","handler":[1]})",
      R"({"event":"tray-action","target":5,"handler":1})",
      "not json",
  };
  for (const char* body : bodies) {
    const auto reply = page.call("plugin:event|listen", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_TRUE(reply.value.is_string()) << body;
  }
  // A negative eventId is refused before any lookup.
  EXPECT_EQ(page.call("plugin:event|unlisten", R"({"event":"x","eventId":-1})").status, 400);
  EXPECT_EQ(page.call("plugin:resources|close", R"({"rid":99})").value, "resource id 99 is invalid");
  EXPECT_EQ(page.call("plugin:resources|close", "{}").value,
            "invalid args `rid` for command `close`: command close missing required key rid");
}

TEST(BridgeTest, ShellObjectScriptTalksToTheGivenBridge) {
  // The bridge's base URL is embedded in the page script as a JavaScript string literal.
  const auto script = shell_object_script("ipc://localhost");
  EXPECT_NE(script.find("var base = \"ipc://localhost\";"), std::string::npos);
  EXPECT_NE(script.find("__ZUNA_SHELL__"), std::string::npos);
  auto page = core_fixture();
  ASSERT_FALSE(page.platform->document_start_scripts.empty());
  // The app adds this same script as the platform's first document-start script.
  EXPECT_EQ(page.platform->document_start_scripts.front(), script);
}

}  // namespace
}  // namespace shell
