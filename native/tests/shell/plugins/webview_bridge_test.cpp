// The bridge in a real web view: the page's shell object reaches the host
// over the ipc scheme, which knows the calling window and its content.
// Needs a display; skipped without one (scripts/with-test-services gives one).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "shell/app.hpp"
#include "shell/linux/platform.hpp"
#include "shell/plugins/bridge.hpp"

namespace shell {

// Runs a full app with a hidden window whose page script calls the host through the shell object
// and sends back what it saw as one JSON report. The test grants three commands to the main
// window, adds a plugin that injects the script at document start, and adds an invoke handler that
// takes the "report" command, stores its body, replies null and exits with code 0. A watchdog
// thread exits with code 3 after about 30 seconds if no report comes, so a silent page fails the
// test instead of hanging it. fixture_assets supplies the window's content.
const AssetTable& fixture_assets();

namespace {

// Runs in the page once it has loaded and reports what the page saw through
// a program command.
constexpr const char* kPageScript = R"JS(
window.addEventListener('load', function () {
  var shell = window.__ZUNA_SHELL__;
  var report = {};
  shell.invoke('plugin:app|version')
    .then(function (v) { report.version = v; return shell.invoke('plugin:window|show'); })
    .then(function () { report.show = 'allowed'; }, function (e) { report.show = e; })
    .then(function () { return shell.invoke('no_such_command', {}); })
    .then(function () { report.unknown = 'found'; }, function (e) { report.unknown = e; })
    .then(function () {
      return shell.invoke('plugin:event|listen', { event: 'ping', target: 'main', handler: 9 });
    })
    .then(function (id) {
      report.listenId = id;
      shell.listeners.set(9, function (event) {
        report.event = event;
        shell.invoke('report', report);
      });
      return shell.invoke('plugin:event|emit', { event: 'ping', payload: { n: 1 } });
    })
    .catch(function (e) { report.failure = String(e); shell.invoke('report', report); });
});
)JS";

TEST(WebViewBridgeTest, PageCallsReachTheHostAndEventsReachThePage) {
  // The web view needs a display, so the test is skipped rather than failed when DISPLAY is unset.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto platform = linux_desktop::make_platform("app.zunaworks.timer.bridge-test");
  if (!platform) GTEST_SKIP() << platform.error().message;

  ResolvedPermissions permissions;
  // Each grant allows local execution in the window labelled main; plugin:window|show is left out,
  // so the page's second call is refused with the message checked below.
  for (const char* key : {"plugin:app|version", "plugin:event|listen", "plugin:event|emit"})
    permissions.allowed[key] = {Grant{ExecutionContext::Local, {"main"}, {}, std::nullopt}};
  auto bridge = std::make_shared<Bridge>(permissions);

  nlohmann::json report;
  Builder builder;
  builder.plugin(Bridge::core_plugin(bridge));
  // The script itself waits for the page's load event, so it can be added at document start.
  builder.plugin(Plugin{"page-script", nlohmann::json::object(), [](App& app) -> Outcome<Unit> {
                          app.platform().add_document_start_script(kPageScript);
                          return Unit{};
                        }});
  // Returning false passes other commands on to the remaining handlers; parse with exceptions off
  // yields a discarded value on bad JSON instead of throwing.
  builder.invoke_handler([&report](App& app, CommandRequest& request) {
    if (request.command != "report") return false;
    report = nlohmann::json::parse(request.body, nullptr, false);
    request.reply(std::string("null"));
    app.exit(0);
    return true;
  });
  Context context;
  // The page's plugin:app|version call is expected to return this value.
  context.config.version = "1.0.2";
  // The connect-src entry for ipc: lets the page reach the host over the ipc scheme.
  context.config.content_security_policy = "default-src 'self'; connect-src 'self' ipc:";
  WindowConfig main;
  main.visible = false;
  context.config.windows = {main};
  context.assets = fixture_assets();
  auto app = std::move(builder).build(std::move(context), std::move(platform).value());
  ASSERT_TRUE(app.ok()) << app.error().message;

  std::atomic<bool> finished = false;
  App* running = app.value().get();
  // The watchdog polls 300 times at 100 ms. The exit is posted with run_on_main_thread so that it
  // happens on the app's own thread.
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished) running->run_on_main_thread([running] { running->exit(3); });
  });
  const int code = app.value()->run();
  // Set before join so the watchdog's loop stops within one 100 ms sleep.
  finished = true;
  watchdog.join();
  ASSERT_EQ(code, 0) << "the page did not report in time";

  EXPECT_EQ(report["version"], "1.0.2") << report;
  EXPECT_EQ(report["show"], "plugin:window|show not allowed: the operation is not granted") << report;
  EXPECT_EQ(report["unknown"], "command no_such_command not found") << report;
  EXPECT_EQ(report["event"]["event"], "ping") << report;
  // The event delivered to handler 9 carries the id that listen returned.
  EXPECT_EQ(report["event"]["id"], report["listenId"]) << report;
  EXPECT_EQ(report["event"]["payload"], (nlohmann::json{{"n", 1}})) << report;
  EXPECT_FALSE(report.contains("failure")) << report;
}

}  // namespace
}  // namespace shell
