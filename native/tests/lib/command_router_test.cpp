/*
 * Tests route_command as a page would reach it: each request goes through the memory platform's
 * "ipc" scheme handler with the command name percent-encoded in the path, and the test checks the
 * reply's status and JSON body. Host builds the application with the real bridge, the resolved
 * permission set and the tray setup. Its service bodies only record each call, so a test can see
 * which calls got through and with which decoded arguments. send starts a request, and wait polls
 * answered, which drains the platform, until the response lands or the patience runs out.
 */
#include "lib/command_router.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "fake_zuna/fake_zuna.hpp"
#include "keychain/memory_backend.hpp"
#include "lib/config.hpp"
#include "lib/permission_set.hpp"
#include "lib/setup.hpp"
#include "lib/tray.hpp"
#include "shell/memory_platform.hpp"
#include "shell/plugins/bridge.hpp"
#include "shell/runtime/runtime.hpp"
#include "support/loopback.hpp"
#include "support/uri_component.hpp"
#include "zuna/bearer_calls.hpp"

namespace timer {
namespace {

using keychain::MemoryBackend;
using Op = keychain::MemoryBackend::Op;

using Reply = ServiceCommands::Reply;

// What the page gets back. Both fields keep their defaults, status 0 and a null value, when no
// response arrived. A body that isn't JSON becomes a discarded value.
struct PageReply {
  int status = 0;
  nlohmann::json value;
};

// The application over the in-memory platform with the real bridge, the
// program's permission set and the router; the service bodies only record
// what reached them.
class Host {
 public:
  // The runtime gets `workers` threads for the tasks that spawn hands it. cache_ wraps backend_,
  // which is declared earlier and so is built first; declaring backend_ after cache_ would hand
  // the cache an unbuilt backend.
  explicit Host(std::size_t workers = 2) : cache_(backend_), runtime_(workers) {
    // Each recording body writes one line of text and answers with a fixed JSON body. The password
    // parameter is unnamed, so it never appears in the record.
    services_.login = [this](zuna::PendingSignIn&, const std::string& base, const std::string& app,
                             const std::string& email, const std::string&) -> Reply {
      co_return record("login " + base + " " + app + " " + email,
                       R"({"requires_2fa":true,"preferred_lang":null,"user_id":null})");
    };
    // The remember flag shows as a trailing word, so "verify 123456 remember" proves that both
    // arguments were decoded.
    services_.verify_2fa = [this](zuna::PendingSignIn&, const std::string& code, bool remember) -> Reply {
      co_return record("verify " + code + (remember ? " remember" : ""), "{}");
    };
    services_.list_projects = [this]() -> Reply { co_return record("projects", "[]"); };
    services_.list_entries_for_date = [this](const std::string& date) -> Reply {
      co_return record("entries " + date, "[]");
    };
    // A missing client_uuid is recorded as "-", so the record shows whether the optional field
    // arrived.
    services_.create_time_entry = [this](const zuna::TimeEntryInput& input) -> Reply {
      co_return record("create " + input.project_id + " " + input.client_uuid.value_or("-"), "{}");
    };
    // Routed commands use these hooks to run their work on this host's runtime and to reach its
    // keychain cache.
    services_.spawn = [this](std::function<void()> task) { runtime_.spawn(std::move(task)); };
    services_.credentials = [this]() -> keychain::Cache& { return cache_; };

    // The bridge gets the program's own resolved permissions, so the permission test below sees
    // the same rules as the program.
    auto bridge = std::make_shared<shell::Bridge>(resolved_permissions());
    shell::Builder builder;
    builder.plugin(shell::Bridge::core_plugin(bridge));
    // A PendingSignIn is registered as managed state. The login and verify bodies take one by
    // reference.
    builder.manage(std::make_shared<zuna::PendingSignIn>());
    builder.setup(setup_tray_and_popover);
    // Every invoke request goes to route_command with this host's services_. The network test
    // swaps bodies in through services() after construction and relies on later calls reaching the
    // new ones.
    builder.invoke_handler([this](shell::App& app, shell::CommandRequest& request) {
      return route_command(app, request, services_);
    });
    shell::Context context;
    context.config.version = "1.0.2";
    // Two windows built from the same config, "main" and "other", let tests tell the calling
    // window apart and give only one of them remote content.
    shell::WindowConfig other = main_window_config();
    other.label = "other";
    context.config.windows = {main_window_config(), other};
    auto platform = std::make_unique<shell::MemoryPlatform>();
    platform_ = platform.get();
    // value() assumes that build succeeded. run creates the windows and runs the tray and popover
    // setup before any request is sent.
    app_ = std::move(builder).build(std::move(context), std::move(platform)).value();
    app_->run();
  }

  // A blocking call: send, then wait with the default four-second patience. A command that never
  // answers yields status 0 and a null value.
  PageReply call(const std::string& command, const std::string& body = "{}", const std::string& label = "main") {
    return wait(send(command, body, label));
  }

  // A page request on its way, answered once the response is there.
  using Pending = std::shared_ptr<std::optional<shell::SchemeResponse>>;

  // Calls the registered "ipc" handler directly, as the view of window `label` would: a POST to
  // the ipc origin with the encoded command name as the path. Names holding spaces, newlines or
  // "|" therefore reach the router unchanged. The completion fills the shared slot, possibly on a
  // later drain of the platform.
  Pending send(const std::string& command, const std::string& body = "{}", const std::string& label = "main") {
    auto response = std::make_shared<std::optional<shell::SchemeResponse>>();
    shell::WebView& view = app_->window(label)->webview();
    platform_->schemes.at("ipc")(view, {std::string(shell::ipc_origin) + "/" + testing_support::encode_uri_component(command), "POST", {}, body},
                                 [response](shell::SchemeResponse r) { *response = std::move(r); });
    return response;
  }
  // Draining first delivers any response queued since the last look; without it, a finished
  // command would never show as answered.
  bool answered(const Pending& response) {
    platform_->drain();
    return response->has_value();
  }
  // The reply, or an empty one when none came within `patience`.
  PageReply wait(const Pending& response, std::chrono::milliseconds patience = std::chrono::seconds(4)) {
    // Polls every 2 ms until the deadline, so the default 4 s allows about 2000 looks.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!answered(response) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An empty PageReply marks a time-out. Parsing without exceptions keeps a non-JSON body from
    // throwing.
    if (!response->has_value()) return {};
    return {(*response)->status, nlohmann::json::parse((*response)->body, nullptr, false)};
  }

  // The bodies of the five service commands, to put real ones in.
  ServiceCommands& services() { return services_; }

  // The record is copied under the lock because service bodies append to it from the runtime's
  // worker threads.
  std::vector<std::string> service_calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Plants the sign-in straight into the backend, past the cache. The argument-rejection test
  // expects zero operations right after this, so planting is not counted.
  void store_sign_in(const std::string& base_url) {
    backend_.plant(keychain::kTokenAccount, "token-1");
    backend_.plant(keychain::kBaseUrlAccount, base_url);
  }
  // Sums the reads, writes and clears of both accounts; zero means no command touched the
  // keychain.
  int keychain_operations() const {
    int total = 0;
    for (const auto account : {keychain::kTokenAccount, keychain::kBaseUrlAccount})
      for (const Op op : {Op::Read, Op::Write, Op::Clear}) total += backend_.count(op, account);
    return total;
  }

  shell::MemoryPlatform::WindowState& window(const std::string& label = "main") { return *platform_->windows.at(label); }
  shell::MemoryPlatform::TrayState& tray() { return *platform_->trays.at(tray_id); }
  // Pointing the window at an outside page is what makes its requests count as remote content.
  void show_remote_content(const std::string& label) { window(label).url = "https://example.com/"; }

  // Public so that tests can read stored values and plant failures directly.
  MemoryBackend backend_;

 private:
  // The lock orders appends from concurrent workers. The JSON text is returned as the command's
  // reply.
  zuna::CommandReply record(std::string call, std::string reply) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return reply;
  }

  keychain::Cache cache_;
  ServiceCommands services_;
  shell::runtime::Runtime runtime_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  shell::MemoryPlatform* platform_ = nullptr;
  std::unique_ptr<shell::App> app_;
};

// The router's exact text for an absent key. For example, missing("code", "zuna_verify_2fa") gives
// "invalid args `code` for command `zuna_verify_2fa`: command zuna_verify_2fa missing required key
// code".
std::string missing(const std::string& key, const std::string& command) {
  return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " + key;
}

// A changed case, a trailing space, a hyphen, a dropped letter, a trailing newline and the empty
// name are all unknown. Each gets 400 and "command <name> not found", and none reaches a service
// or the keychain.
TEST(CommandRouterTest, NamesAreMatchedByteForByte) {
  Host host;
  for (const char* name : {"Hide_window", "hide_window ", "hide-window", "zuna_Logout", "zuna_list_project",
                           "ZUNA_LIST_PROJECTS", "zuna_login\n", ""}) {
    const auto reply = host.call(name);
    EXPECT_EQ(reply.status, 400) << name;
    EXPECT_EQ(reply.value, "command " + std::string(name) + " not found") << name;
  }
  EXPECT_TRUE(host.service_calls().empty());
  EXPECT_EQ(host.keychain_operations(), 0);
}

// Keys are case-sensitive ("baseurl" counts as missing), and types are not coerced (a string for a
// boolean, an integer for a string). Fields nested in input are checked as well. A body that isn't
// JSON reads as having no keys. Every case replies 400 before any service runs.
TEST(CommandRouterTest, ServiceCommandsDecodeTheirArgumentsBeforeTheServiceIsCalled) {
  Host host;
  struct Case {
    const char* command;
    const char* body;
    std::string error;
  };
  const Case cases[] = {
      {"zuna_verify_2fa", R"({"code":"123456"})", missing("rememberDevice", "zuna_verify_2fa")},
      {"zuna_verify_2fa", R"({"rememberDevice":true})", missing("code", "zuna_verify_2fa")},
      {"zuna_verify_2fa", R"({"code":"1","rememberDevice":"yes"})",
       "invalid args `rememberDevice` for command `zuna_verify_2fa`: invalid type: string \"yes\", expected a boolean"},
      {"zuna_login", R"({"baseUrl":"https://a","appUrl":"https://b","email":"e"})", missing("password", "zuna_login")},
      {"zuna_login", R"({"baseurl":"https://a","appUrl":"https://b","email":"e","password":"p"})",
       missing("baseUrl", "zuna_login")},
      {"zuna_list_entries_for_date", R"({"date":20260101})",
       "invalid args `date` for command `zuna_list_entries_for_date`: invalid type: integer `20260101`, expected a string"},
      {"zuna_list_entries_for_date", "raw bytes", missing("date", "zuna_list_entries_for_date")},
      {"zuna_create_time_entry", R"({"input":{"company_id":"c","project_id":"p","date":"2026-01-01"}})",
       "invalid args `input` for command `zuna_create_time_entry`: missing field `hours`"},
      {"zuna_create_time_entry", R"({"input":{"company_id":1,"project_id":"p","date":"2026-01-01","hours":1}})",
       "invalid args `input` for command `zuna_create_time_entry`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto reply = host.call(c.command, c.body);
    EXPECT_EQ(reply.status, 400) << c.command << " " << c.body;
    EXPECT_EQ(reply.value, c.error) << c.command << " " << c.body;
  }
  EXPECT_TRUE(host.service_calls().empty());
}

// Unknown keys such as "extra" are ignored, and a command without arguments accepts any body. The
// recorded lines show that each argument arrived in its place.
TEST(CommandRouterTest, ServiceCommandsRunWithTheirDecodedArgumentsAndReplyWithTheBody) {
  Host host;
  const auto login = host.call("zuna_login", R"({"baseUrl":"https://api.zuna.nl","appUrl":"https://app.zuna.nl",
      "email":"a@b.nl","password":"secret","extra":1})");
  EXPECT_EQ(login.status, 200);
  EXPECT_EQ(login.value, nlohmann::json::parse(R"({"requires_2fa":true,"preferred_lang":null,"user_id":null})"));
  EXPECT_EQ(host.call("zuna_verify_2fa", R"({"code":"123456","rememberDevice":true})").status, 200);
  EXPECT_EQ(host.call("zuna_list_projects", "raw bytes").value, nlohmann::json::array());
  EXPECT_EQ(host.call("zuna_list_entries_for_date", R"({"date":"2026-12-16"})").status, 200);
  EXPECT_EQ(host.call("zuna_create_time_entry", R"({"input":{"company_id":"c","project_id":"p7",
      "date":"2026-12-16","hours":1.5,"billable":true,"client_uuid":"u-1"}})").status, 200);
  EXPECT_EQ(host.service_calls(),
            (std::vector<std::string>{"login https://api.zuna.nl https://app.zuna.nl a@b.nl", "verify 123456 remember",
                                      "projects", "entries 2026-12-16", "create p7 u-1"}));
}

// A command waiting on the service holds no worker: with a single one, a
// booking is answered while two lists wait on a service that never answers.
TEST(CommandRouterTest, AServiceCommandWaitingOnTheNetworkHoldsNoWorker) {
  // Two signed-in caches, each over its own memory backend: one points at a FakeZuna service that
  // answers, the other at a StalledService that never replies.
  fake_zuna::FakeZuna service;
  ASSERT_TRUE(service.start());
  MemoryBackend service_backend;
  keychain::Cache signed_in{service_backend};
  ASSERT_TRUE(signed_in.save_base_url(service.base_url()).ok());
  ASSERT_TRUE(signed_in.save_token(service.mint_token_for_demo()).ok());
  testing_support::StalledService stalled;
  MemoryBackend stalled_backend;
  keychain::Cache signed_in_to_stalled{stalled_backend};
  ASSERT_TRUE(signed_in_to_stalled.save_base_url(stalled.base_url()).ok());
  ASSERT_TRUE(signed_in_to_stalled.save_token("t").ok());

  // A single worker: if a waiting list held it, the booking could not run until the lists gave up.
  Host host(1);
  // The caches are declared before host and so are destroyed after it; the captured references
  // stay valid for every call.
  host.services().list_projects = [&] { return zuna::zuna_list_projects(signed_in_to_stalled); };
  host.services().list_entries_for_date = [&](const std::string& date) {
    return zuna::zuna_list_entries_for_date(date, signed_in_to_stalled);
  };
  host.services().create_time_entry = [&](const zuna::TimeEntryInput& input) {
    return zuna::zuna_create_time_entry(input, signed_in);
  };
  // The lists go out first, so with one worker they would occupy it ahead of the booking if
  // waiting held it.
  const auto projects = host.send("zuna_list_projects");
  const auto entries = host.send("zuna_list_entries_for_date", R"({"date":"2026-12-16"})");
  const auto booking = host.send("zuna_create_time_entry", R"({"input":{"company_id":"c-1","project_id":"p-1",
      "date":"2026-12-16","hours":1.5,"client_uuid":"u-1"}})");

  // The booking must be answered within 20 s while both lists are still unanswered.
  EXPECT_EQ(host.wait(booking, std::chrono::seconds(20)).status, 200) << "the booking waited behind the lists";
  EXPECT_FALSE(host.answered(projects));
  EXPECT_FALSE(host.answered(entries));
  // Closing the stalled service ends the lists' waits. Each then answers with text starting
  // "netwerkfout: " instead of a list.
  stalled.close();
  for (const auto& list : {projects, entries}) {
    const auto reply = host.wait(list, std::chrono::seconds(90));  // the old way: two 30-second time-outs
    EXPECT_TRUE(reply.value.is_string() && reply.value.get<std::string>().starts_with("netwerkfout: ")) << reply.value;
  }
  // Exactly one stored entry shows that the booking was sent once.
  EXPECT_EQ(service.stored_entries().size(), 1u);
}

// Every case fails while the arguments are decoded, so the stored sign-in is neither read nor
// cleared and the operation count stays at zero.
TEST(CommandRouterTest, IsAuthenticatedRejectsBadArgumentsWithoutTouchingTheStore) {
  Host host;
  host.store_sign_in("https://api.zuna.nl");
  struct Case {
    const char* body;
    std::string error;
  };
  const Case cases[] = {
      {"{}", missing("allowedBaseUrls", "zuna_is_authenticated")},
      {"not json", missing("allowedBaseUrls", "zuna_is_authenticated")},
      {R"({"allowedbaseurls":[]})", missing("allowedBaseUrls", "zuna_is_authenticated")},
      {R"({"allowedBaseUrls":"https://api.zuna.nl"})",
       "invalid args `allowedBaseUrls` for command `zuna_is_authenticated`: invalid type: string "
       "\"https://api.zuna.nl\", expected a sequence"},
      {R"({"allowedBaseUrls":[1]})",
       "invalid args `allowedBaseUrls` for command `zuna_is_authenticated`: invalid type: integer `1`, expected a string"},
      {R"({"allowedBaseUrls":null})",
       "invalid args `allowedBaseUrls` for command `zuna_is_authenticated`: invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(host.call("zuna_is_authenticated", c.body).value, c.error) << c.body;
  EXPECT_EQ(host.keychain_operations(), 0);
}

// The stored base URL ends in a slash and still matches the allowed one without it. An empty
// allowed list answers false and clears both the token and the base URL, so a later check with the
// matching list also answers false.
TEST(CommandRouterTest, IsAuthenticatedAnswersFromTheStoreAndAnEmptyListClearsIt) {
  Host host;
  host.store_sign_in("https://api.zuna.nl/");
  EXPECT_EQ(host.call("zuna_is_authenticated", R"({"allowedBaseUrls":["https://api.zuna.nl"]})").value, true);
  EXPECT_EQ(host.call("zuna_is_authenticated", R"({"allowedBaseUrls":[]})").value, false);
  EXPECT_FALSE(host.backend_.stored(keychain::kTokenAccount).has_value());
  EXPECT_FALSE(host.backend_.stored(keychain::kBaseUrlAccount).has_value());
  EXPECT_EQ(host.call("zuna_is_authenticated", R"({"allowedBaseUrls":["https://api.zuna.nl"]})").value, false);
}

// Logout with nothing stored still replies null. With a planted failure on clearing the token, it
// replies 400 with text starting "keychain-fout: ".
TEST(CommandRouterTest, LogoutClearsTheStoreAndReportsItsFailureAsKeychainText) {
  Host host;
  EXPECT_EQ(host.call("zuna_logout").value, nullptr) << "nothing stored";
  host.store_sign_in("https://api.zuna.nl");
  EXPECT_EQ(host.call("zuna_logout", "ignored bytes").value, nullptr);
  EXPECT_FALSE(host.backend_.stored(keychain::kTokenAccount).has_value());

  host.store_sign_in("https://api.zuna.nl");
  host.backend_.fail(Op::Clear, keychain::kTokenAccount, "locked");
  const auto failed = host.call("zuna_logout");
  EXPECT_EQ(failed.status, 400);
  ASSERT_TRUE(failed.value.is_string());
  EXPECT_TRUE(failed.value.get<std::string>().starts_with("keychain-fout: ")) << failed.value;
}

// projects is required, and each nested project or running record must be complete. A rejected
// update leaves the menu as it was. When running and labels are left out, the menu equals
// build_tray_menu with no running entry and default labels.
TEST(CommandRouterTest, UpdateTrayNeedsProjectsAndTakesDefaultsForWhatIsLeftOut) {
  Host host;
  const auto before = host.tray().menu;
  EXPECT_EQ(host.call("update_tray", R"({"running":null})").value, missing("projects", "update_tray"));
  EXPECT_EQ(host.call("update_tray", R"({"projects":[{"id":"p1"}]})").value,
            "invalid args `projects` for command `update_tray`: missing field `name`");
  EXPECT_EQ(host.call("update_tray", R"({"projects":[],"running":{"project_id":"p"}})").value,
            "invalid args `running` for command `update_tray`: missing field `project_name`");
  EXPECT_EQ(host.tray().menu, before) << "a rejected update leaves the tray as it was";

  const std::vector<TrayProject> recent = {{"p1", "Website"}};
  EXPECT_EQ(host.call("update_tray", R"({"projects":[{"id":"p1","name":"Website"}],"running":null})").value, nullptr);
  EXPECT_EQ(host.tray().menu, build_tray_menu(recent, std::nullopt, TrayLabels{}));
  EXPECT_EQ(host.call("update_tray", R"({"projects":[{"id":"p1","name":"Website"}],
      "running":{"project_id":"p1","project_name":"Website","paused":true},"labels":{"stop":"Stop"}})").value, nullptr);
  // Only the stop label was sent, so the expected labels are the defaults with stop replaced.
  TrayLabels labels;
  labels.stop = "Stop";
  EXPECT_EQ(host.tray().menu, build_tray_menu(recent, RunningInfo{"p1", "Website", true, false}, labels));
}

// A string height is rejected and the configured 480 stays. Numeric heights keep the width at 360;
// zero or a negative height becomes 1 (for example, -20 gives 1.0), and 512.5 is kept as sent.
TEST(CommandRouterTest, PopoverHeightResizesTheCallingWindowAndHideIgnoresArguments) {
  Host host;
  EXPECT_EQ(host.call("set_popover_height", R"({"height":"300"})").value,
            "invalid args `height` for command `set_popover_height`: invalid type: string \"300\", expected f64");
  EXPECT_EQ(host.window().size.height, 480.0) << "a rejected resize keeps the size";
  struct Case {
    const char* height;
    double expected;
  };
  for (const Case c : {Case{"300", 300.0}, Case{"0", 1.0}, Case{"-20", 1.0}, Case{"512.5", 512.5}}) {
    EXPECT_EQ(host.call("set_popover_height", std::string(R"({"height":)") + c.height + "}").value, nullptr);
    EXPECT_EQ(host.window().size.width, 360.0) << c.height;
    EXPECT_EQ(host.window().size.height, c.expected) << c.height;
  }
  // Sent from "other", the resize applies to that window and leaves main at its last height.
  EXPECT_EQ(host.call("set_popover_height", R"({"height":200})", "other").value, nullptr);
  EXPECT_EQ(host.window("other").size.height, 200.0) << "the calling window is the one resized";

  // hide_window hides the calling window whatever the body holds. The "other" label in the
  // arguments is ignored, and main is the window hidden.
  host.window().visible = true;
  EXPECT_EQ(host.call("hide_window", R"({"label":"other","anything":[1,2]})").value, nullptr);
  EXPECT_FALSE(host.window().visible);
  EXPECT_EQ(host.call("hide_window", "raw bytes").value, nullptr);
}

// The program's own commands run from either local window. Once "other" shows remote content, it
// reaches none of them: zuna_logout is refused, and only the first projects call is recorded.
TEST(CommandRouterTest, OwnCommandsSkipThePermissionCheckWhilePluginOperationsDoNot) {
  Host host;
  EXPECT_EQ(host.call("hide_window", "{}", "other").status, 200);
  EXPECT_EQ(host.call("update_tray", R"({"projects":[]})", "other").status, 200);
  EXPECT_EQ(host.call("zuna_list_projects", "{}", "other").status, 200);
  // A page that the view was navigated to elsewhere reaches none of them.
  host.show_remote_content("other");
  EXPECT_EQ(host.call("zuna_logout", "{}", "other").value, "command zuna_logout not allowed from remote content");
  EXPECT_EQ(host.call("zuna_list_projects", "{}", "other").status, 400);
  EXPECT_EQ(host.service_calls(), std::vector<std::string>{"projects"});

  struct Case {
    const char* command;
    const char* body;
    const char* window;
    int status;
  };
  // Plugin operations pass through the permission set. The app version is granted to main only,
  // and the window and opener operations are refused even to main.
  const Case cases[] = {
      {"plugin:app|version", "{}", "main", 200},
      {"plugin:app|version", "{}", "other", 400},
      {"plugin:window|show", "{}", "main", 400},
      {"plugin:window|set_size", R"({"value":{"width":1,"height":1}})", "main", 400},
      {"plugin:window|set_focus", "{}", "main", 400},
      {"plugin:opener|open_path", R"({"path":"/etc/passwd"})", "main", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(host.call(c.command, c.body, c.window).status, c.status) << c.command << " " << c.window;
  // The granted operation answers with the configured version, and the refused show left main
  // hidden.
  EXPECT_EQ(host.call("plugin:app|version").value, "1.0.2");
  EXPECT_TRUE(host.window().visible == false);
}

}  // namespace
}  // namespace timer
