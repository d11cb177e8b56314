/*
 * Tests of a development host built the same way as the executable, each one talked to over plain
 * HTTP on a loopback port. RunningHost binds the host to a free port and runs it on a thread of
 * its own. Each test then checks one part: the served page and shell script, commands posted to
 * /ipc/<command> with their status and JSON reply, the Origin and Host checks, and the window and
 * tray models as /__state reports them. It also checks tray picks arriving as server-sent events,
 * and a run that ends before serving begins. The suite puts an in-memory keychain backend in place
 * once, before any host exists.
 */
#include "devhost/devhost.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "keychain/credential_store.hpp"
#include "keychain/memory_backend.hpp"
#include "lib/config.hpp"
#include "lib/permission_set.hpp"
#include "lib/program.hpp"
#include "lib/setup.hpp"
#include "support/uri_component.hpp"
#include "zuna/sign_in.hpp"

namespace devhost {
namespace {

// The development host as its executable builds it, serving on a free
// loopback port from a thread of its own until "quit".
class RunningHost {
 public:
  // Any failure to build the context or create the host throws, so the test that constructs the
  // host errors out instead of running against a half-built host.
  RunningHost() {
    auto context = timer::build_context();
    if (!context) throw std::runtime_error(context.error().message);
    // The registration callback adds the program's commands and a fresh PendingSignIn as managed
    // state. With no sign-in under way, the two-factor step in the command table answers with its
    // no-session error.
    auto host = DevHost::create({std::move(context).value(), timer::setup_tray_and_popover,
                                 [](shell::Builder& builder, std::shared_ptr<shell::Bridge> bridge) {
                                   timer::register_program(builder, bridge);
                                   builder.manage(std::make_shared<zuna::PendingSignIn>());
                                 },
                                 timer::resolved_permissions()});
    if (!host) throw std::runtime_error(host.error().message);
    host_ = std::move(host).value();
    // Port 0 asks the system for a free port, and value() assumes the bind succeeded. Binding
    // happens before run starts, so port_ is known before any client is made.
    port_ = host_->bind(0).value();
    // run blocks until the tray quits. std::launch::async forces a separate thread, and the future
    // carries run's exit code.
    exit_code_ = std::async(std::launch::async, [this] { return host_->run(); });
  }
  ~RunningHost() {
    // valid() turns false once quit() has called get(), so a test that already quit does not post
    // a second quit. Otherwise the quit is posted and the thread is awaited, so it cannot outlive
    // host_.
    if (exit_code_.valid()) {
      client().Post("/__tray/quit", "", "text/plain");
      exit_code_.wait();
    }
  }

  httplib::Client client() const {
    // A fresh client is made for each call. The 10-second read timeout also bounds the events
    // stream, which stays open only while data keeps arriving.
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    return c;
  }

  // POST /ipc/<command>, as the page's shell object sends it.
  std::pair<int, nlohmann::json> invoke(const std::string& command, const std::string& body = "{}") const {
    // The command is percent-encoded because names such as "plugin:app|version" hold ':' and '|'.
    // No response yields {0, null}, and a body that is not JSON parses to a discarded value
    // instead of throwing.
    const auto response = client().Post(("/ipc/" + testing_support::encode_uri_component(command)).c_str(), body, "application/json");
    if (!response) return {0, nullptr};
    return {response->status, nlohmann::json::parse(response->body, nullptr, false)};
  }

  nlohmann::json state() const {
    const auto response = client().Get("/__state");
    // Here a body that is not JSON throws, and no response at all yields a null JSON value.
    return response ? nlohmann::json::parse(response->body) : nlohmann::json();
  }

  int port() const { return port_; }

  int quit() {
    client().Post("/__tray/quit", "", "text/plain");
    // get() returns run's exit code and leaves the future invalid, which the destructor relies on.
    return exit_code_.get();
  }

 private:
  std::unique_ptr<DevHost> host_;
  int port_ = 0;
  std::future<int> exit_code_;
};

class DevHostTest : public ::testing::Test {
 protected:
  // This runs once per suite and before any host is built, since the process-wide backend is
  // refused once the cache has been used.
  static void SetUpTestSuite() { keychain::install_process_backend(std::make_unique<keychain::MemoryBackend>()); }
};

TEST_F(DevHostTest, ServesThePageWithTheShellObjectAheadOfItsScripts) {
  RunningHost host;
  const auto page = host.client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const auto shell_script = page->body.find("<script src=\"/__shell.js\"></script>");
  ASSERT_NE(shell_script, std::string::npos);
  // The shell script must come before the first module script, so the shell object exists when the
  // page's own scripts run.
  EXPECT_LT(shell_script, page->body.find("<script type=\"module\""));
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("connect-src 'self'"), std::string::npos);

  const auto script = host.client().Get("/__shell.js");
  ASSERT_TRUE(script);
  EXPECT_NE(script->body.find("var base = \"/ipc\";"), std::string::npos);
  EXPECT_NE(script->body.find("new EventSource('/events')"), std::string::npos);
  EXPECT_NE(script->body.find("plugin:opener|open_url"), std::string::npos) << "the link-click script";
}

TEST_F(DevHostTest, AnswersCommandsAndOperationsAsTheWebViewDoes) {
  RunningHost host;
  struct Case {
    const char* command;
    const char* body;
    int status;
    nlohmann::json value;
  };
  // Each row gives a command, its JSON arguments, the expected status and the expected reply.
  // Failures come back as status 400 with the message as a JSON string. The last row shows that
  // command names are case-sensitive, since hide_window succeeds later on.
  const Case cases[] = {
      {"plugin:app|version", "{}", 200, "1.0.2"},
      {"plugin:window|show", "{}", 400, "plugin:window|show not allowed: the operation is not granted"},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", 400, "Not allowed to open url file:///etc/passwd"},
      {"zuna_is_authenticated", "{}", 400,
       "invalid args `allowedBaseUrls` for command `zuna_is_authenticated`: command zuna_is_authenticated missing "
       "required key allowedBaseUrls"},
      {"zuna_is_authenticated", R"({"allowedBaseUrls":["https://api.zuna.nl"]})", 200, false},
      {"zuna_logout", "{}", 200, nullptr},
      {"zuna_verify_2fa", R"({"code":"123456"})", 400,
       "invalid args `rememberDevice` for command `zuna_verify_2fa`: command zuna_verify_2fa missing required key "
       "rememberDevice"},
      {"zuna_verify_2fa", R"({"code":"123456","rememberDevice":false})", 400, "Geen actieve login-sessie"},
      {"Hide_window", "{}", 400, "command Hide_window not found"},
  };
  for (const auto& c : cases) {
    const auto [status, value] = host.invoke(c.command, c.body);
    EXPECT_EQ(status, c.status) << c.command;
    EXPECT_EQ(value, c.value) << c.command;
  }
}

TEST_F(DevHostTest, OnlyItsOwnPageMayActThroughIt) {
  RunningHost host;
  const std::string own = "http://127.0.0.1:" + std::to_string(host.port());
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  // A request without an Origin is let through. A foreign origin, another loopback port, or a Host
  // header naming another site gets 403, and no reply ever carries a CORS header.
  const Case cases[] = {
      {"own page", {{"Origin", own}}, 200},
      {"no origin (a tool)", {}, 200},
      {"another site", {{"Origin", "https://evil.example"}}, 403},
      {"another port", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"a name rebound to loopback", {{"Host", "evil.example:" + std::to_string(host.port())}}, 403},
  };
  for (const auto& c : cases) {
    // The body goes out as text/plain, and the own-page case still gets 200, so the content type
    // does not decide access.
    const auto response = host.client().Post("/ipc/zuna_logout", c.headers, "{}", "text/plain");
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_FALSE(response->has_header("Access-Control-Allow-Origin")) << c.name;
  }
}

TEST_F(DevHostTest, TrayAndWindowCommandsActOnTheModelsThatStateShows) {
  RunningHost host;
  auto state = host.state();
  // Before any command, the window is hidden at 360 by 480.
  EXPECT_EQ(state["window"], (nlohmann::json{{"visible", false}, {"width", 360.0}, {"height", 480.0}}));
  EXPECT_EQ(state["tray"]["tooltip"], "Zuna Timer");

  EXPECT_EQ(host.invoke("set_popover_height", R"({"height":250})").first, 200);
  EXPECT_EQ(host.invoke("update_tray", R"({"projects":[{"id":"p1","name":"Website"}],
      "running":{"project_id":"p1","project_name":"Website"},"labels":{"stop":"Stop"}})").first, 200);
  state = host.state();
  EXPECT_EQ(state["window"]["height"], 250.0);
  EXPECT_NE(state["tray"]["tooltip"].get<std::string>().find("Website"), std::string::npos);
  // Once a project is running, the menu entry at index 1 is the stop item, and its text ends with
  // the "stop" label that was passed in.
  EXPECT_EQ(state["tray"]["menu"][1]["id"], "stop");
  EXPECT_TRUE(state["tray"]["menu"][1]["text"].get<std::string>().ends_with("Stop")) << state["tray"]["menu"][1];

  // Tray routes reply 204 with no body.
  EXPECT_EQ(host.client().Post("/__tray/show", "", "text/plain")->status, 204);
  EXPECT_EQ(host.state()["window"]["visible"], true);
  // hide_window ignores arguments it does not know and replies null.
  EXPECT_EQ(host.invoke("hide_window", R"({"ignored":true})").second, nullptr);
  EXPECT_EQ(host.state()["window"]["visible"], false);
  EXPECT_EQ(host.quit(), 0);
}

TEST_F(DevHostTest, TrayPicksReachListenersAsServerSentEvents) {
  RunningHost host;
  EXPECT_EQ(host.invoke("update_tray", R"({"projects":[{"id":"p1","name":"Website"}]})").first, 200);
  // The listen call registers handler 5 for "tray-action". Its reply, listened.second, is the
  // listener id that each later event carries.
  const auto listened = host.invoke("plugin:event|listen", R"({"event":"tray-action","target":{"kind":"Any"},"handler":5})");
  ASSERT_EQ(listened.first, 200);

  std::promise<std::string> first_message;
  std::atomic<bool> subscribed = false;
  std::thread reader([&] {
    std::string received;
    bool delivered = false;
    // The callback gathers chunks until a complete "data: ...\n\n" frame is present. The payload
    // starts six characters after "data: " and ends before the blank line. Returning false closes
    // the stream.
    host.client().Get("/events", [&](const char* data, std::size_t length) {
      subscribed = true;
      received.append(data, length);
      const auto start = received.find("data: ");
      const auto end = received.find("\n\n", start);
      if (start == std::string::npos || end == std::string::npos) return true;
      first_message.set_value(received.substr(start + 6, end - start - 6));
      delivered = true;
      return false;
    });
    // If the stream ends without a frame, an empty value is set so the promise is fulfilled on
    // every path.
    if (!delivered) first_message.set_value("");
  });
  // The stream sends a keep-alive comment at once or within a second; picks
  // made after that are delivered.
  for (int i = 0; i < 300 && !subscribed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The path after "/__tray/" names the pick: action "start" for project "p1", as the payload
  // check below expects.
  ASSERT_EQ(host.client().Post("/__tray/start:p1", "", "text/plain")->status, 204);
  auto future = first_message.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto message = nlohmann::json::parse(future.get());
  // Joining only after the value arrives is safe, because the callback's false return has already
  // ended the Get call.
  reader.join();
  EXPECT_EQ(message["handler"], 5);
  EXPECT_EQ(message["event"]["event"], "tray-action");
  EXPECT_EQ(message["event"]["id"], listened.second);
  EXPECT_EQ(message["event"]["payload"], (nlohmann::json{{"action", "start"}, {"project_id", "p1"}}));
}


// An application may end before the host serves: its run still returns,
// the server stopped with it. Each start races the server's thread anew.
TEST_F(DevHostTest, RunReturnsWhenTheApplicationEndsBeforeServingBegins) {
  // Twenty repeats, because the outcome depends on thread timing.
  for (int start = 0; start < 20; ++start) {
    auto context = timer::build_context();
    ASSERT_TRUE(context);
    // The setup function ends the application with code 7 straight away, and no commands are
    // registered.
    auto host = DevHost::create({std::move(context).value(),
                                 [](shell::App& app) -> shell::Outcome<shell::Unit> {
                                   app.exit(7);
                                   return shell::Unit{};
                                 },
                                 nullptr, timer::resolved_permissions()});
    ASSERT_TRUE(host);
    // The host is shared with the detached thread, so a run that never returns keeps its host
    // alive after the test has failed and moved on.
    std::shared_ptr<DevHost> shared = std::move(host).value();
    ASSERT_TRUE(shared->bind(0));
    // A run that hangs keeps its host, so that the test can fail instead.
    auto exit_code = std::make_shared<std::promise<int>>();
    auto ended = exit_code->get_future();
    std::thread([shared, exit_code] { exit_code->set_value(shared->run()); }).detach();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "start " << start;
    // run returns the code the application exited with, not a code of the server's own.
    EXPECT_EQ(ended.get(), 7);
  }
}

}  // namespace
}  // namespace devhost
