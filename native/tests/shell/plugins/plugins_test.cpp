/*
 * Tests the platform plugins the page reaches through the bridge. They cover the opener, which
 * hands URLs to the system's handler; launch at login through a desktop entry; process exit and
 * restart; and the updater, which checks a release server, verifies a signed archive and installs
 * it. Each test grants window main only the operations it calls. System actions such as launching
 * a URL or restarting are often replaced with lambdas that record their calls. TempDir gives each
 * test its own folder, StandInHandler puts a scripted xdg-open first on PATH, and ReleaseServer
 * serves what a test publishes.
 */
#include "shell/plugins/plugins.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "bridge_fixture.hpp"
#include "release_fixture.hpp"
#include "shell/plugins/install_layout.hpp"
#include "support/processes.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing::BridgeFixture;
using testing::grant_to_main;

// A folder of its own under the system's temporary folder, removed afterwards.
struct TempDir {
  // The process id and test name keep parallel test processes and different tests apart.
  // current_test_info is only set while a test runs, so a TempDir must be made inside a test body.
  fs::path path = fs::temp_directory_path() /
                  ("zuna-plugins-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() {
    // Clears whatever an earlier run with the same process id and test left behind.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes. A missing file leaves the stream failed, so the range is empty
  // and the result is "".
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(OpenerTest, HandsOnlyUrlsInItsScopeToTheSystem) {
  std::vector<std::string> launched;
  // open_path is granted as well, so its refusal further down comes from the plugin, not from the
  // permission check.
  BridgeFixture page(grant_to_main({"plugin:opener|open_url", "plugin:opener|open_path"}),
                     [&](Builder& builder, std::shared_ptr<Bridge> bridge) {
                       builder.plugin(opener_plugin(
                           bridge, [&](const std::string& url, std::stop_token) -> Result<Unit, std::string> {
                             launched.push_back(url);
                             return Unit{};
                           }));
                     });
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://app.zuna.nl/time-entries?project_id=1", true},
      {"http://example.com", true},
      {"mailto:help@zuna.nl", true},
      {"tel:+31201234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"HTTPS://example.com", false},
      {"https:/example.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    launched.clear();
    // Building the body with nlohmann::json escapes the URL correctly for every case, including
    // the empty one.
    const auto reply = page.call("plugin:opener|open_url", nlohmann::json{{"url", c.url}}.dump());
    EXPECT_EQ(reply.status, c.opened ? 200 : 400) << c.url;
    // A 200 must go with exactly one launch, and a refusal with none.
    EXPECT_EQ(launched.size(), c.opened ? 1u : 0u) << c.url;
  }
  EXPECT_EQ(page.call("plugin:opener|open_url", "{}").value,
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ(page.call("plugin:opener|open_path", R"({"path":"/etc"})").status, 400);
  EXPECT_TRUE(launched.empty());
}

TEST(OpenerTest, FailureOfTheSystemHandlerReachesThePage) {
  BridgeFixture page(grant_to_main({"plugin:opener|open_url"}), [&](Builder& builder, std::shared_ptr<Bridge> bridge) {
    builder.plugin(opener_plugin(bridge, [](const std::string&, std::stop_token) -> Result<Unit, std::string> {
      return Err{std::string("no browser")};
    }));
  });
  // The launcher's error string is passed to the page unchanged as the reply value.
  EXPECT_EQ(page.call("plugin:opener|open_url", R"({"url":"https://zuna.nl"})").value, "no browser");
}

// The system's URL handler, played by a stand-in for xdg-open found first on
// the PATH while this lives: it notes its process id and then runs the shell
// command `then`. Without `then` no handler is found at all. Handlers still
// running when this goes are ended.
class StandInHandler {
 public:
  // With a script, the folder goes in front of the old PATH. Without one, PATH becomes only the
  // empty folder, so no xdg-open can be found.
  explicit StandInHandler(const std::optional<std::string>& then) : saved_path_(std::getenv("PATH")) {
    std::string path = folder_.path.string();
    if (then) {
      const fs::path program = folder_.path / "xdg-open";
      // $$ is the script's own process id, appended to the list before `then` runs. With "exec
      // ..." as `then`, that id stays the id of the process that runs on, so end_all kills the
      // right one.
      std::ofstream(program) << "#!/bin/sh\necho $$ >> '" << list().string() << "'\n" << *then << "\n";
      // owner_all includes execute permission, so the shell can run the script directly.
      fs::permissions(program, fs::perms::owner_all);
      path += ":" + saved_path_;
    }
    setenv("PATH", path.c_str(), 1);
  }
  ~StandInHandler() {
    // PATH is restored first, then the handlers are ended. folder_ is only removed after this
    // body, so the list can still be read.
    setenv("PATH", saved_path_.c_str(), 1);
    end_all();
  }
  StandInHandler(const StandInHandler&) = delete;
  StandInHandler& operator=(const StandInHandler&) = delete;

  // The process ids of the handlers started so far.
  std::vector<pid_t> started() const {
    // One id per line. A missing list means no handler has started yet, and the result is empty.
    std::ifstream in(list());
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
  }

  void end_all() const {
    for (const pid_t pid : started()) {
      kill(pid, SIGKILL);
      // waitpid follows kill so each process is gone before the next, and before the folder is
      // removed.
      waitpid(pid, nullptr, 0);
    }
  }

 private:
  fs::path list() const { return folder_.path / "started"; }

  // Declared before saved_path_ and initialised first. The constructor body relies on folder_.path
  // existing.
  TempDir folder_;
  std::string saved_path_;
};

TEST(OpenerTest, TellsWhetherTheSystemsHandlerCouldOpenTheUrl) {
  struct Case {
    const char* name;
    std::optional<std::string> then;
    std::optional<std::string> error;
  };
  // A zero exit means opened. A nonzero exit and an end by signal both mean the system could not
  // open the URL. A missing handler is a separate error.
  const Case cases[] = {
      {"opened", "exit 0", std::nullopt},
      {"could not open", "exit 4", "the system could not open the URL"},
      {"ended by a signal", "kill -TERM $$", "the system could not open the URL"},
      {"no handler", std::nullopt, "the system's URL handler could not be started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one case only, so PATH is restored and handlers are ended before the next case.
    const StandInHandler handler(c.then);
    const auto opened = open_with_system("https://zuna.nl", std::stop_token());
    // Success maps to nullopt, so one comparison covers both outcomes.
    EXPECT_EQ(opened ? std::nullopt : std::optional(opened.error()), c.error);
  }
}

// An operation of the page's that runs on a blocking worker, as the
// updater's do.
Plugin blocking_operation_plugin(std::shared_ptr<Bridge> bridge) {
  // A plugin named "test" with an empty config object. Its setup registers one operation and
  // always succeeds.
  return Plugin{"test", nlohmann::json::object(), [bridge](App&) -> Outcome<Unit> {
                  Bridge* b = bridge.get();
                  b->add_operation("plugin:test|blocking", [b](OperationCall& call) {
                    // The outer lambda runs on a blocking worker. It returns the Continuation that
                    // produces the reply, here null.
                    b->spawn_blocking(call, []() -> Bridge::Continuation { return [] { return reply_null(); }; });
                  });
                  return Unit{};
                }};
}

// Where xdg-open does not know the desktop, it runs a browser that was not
// running yet in the foreground and ends only when its user closes it.
// Handlers that run on like that hold up neither the operations that wait
// on a blocking worker nor the end, and run on after it.
TEST(OpenerTest, HandlersThatRunOnHoldUpNeitherOtherOperationsNorTheEnd) {
  // Made before page, so it is destroyed after it. Its handlers are killed only once the
  // application has ended, which lets the end be checked with them still running.
  const StandInHandler handler("exec sleep infinity");
  BridgeFixture page(grant_to_main({"plugin:opener|open_url", "plugin:test|blocking"}),
                     [&](Builder& builder, std::shared_ptr<Bridge> bridge) {
                       builder.plugin(opener_plugin(bridge));
                       builder.plugin(blocking_operation_plugin(bridge));
                     });
  // send does not wait. Both opens stay pending while their handlers sleep.
  const auto first = page.send("plugin:opener|open_url", R"({"url":"https://zuna.nl/first"})");
  const auto second = page.send("plugin:opener|open_url", R"({"url":"https://zuna.nl/second"})");
  // Waits about ten seconds at most (2000 × 5 ms) for both scripts to note their ids.
  for (int i = 0; i < 2000 && handler.started().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(handler.started().size(), 2u) << "the handlers were not started";

  // A blocking operation is still answered while two handlers run, so running handlers do not take
  // up what such operations wait on.
  EXPECT_EQ(page.call("plugin:test|blocking").status, 200);
  page.platform->drain();
  // A drain delivers whatever replies are queued. Neither open may be among them, because neither
  // handler has ended.
  EXPECT_FALSE(*first || *second) << "an open was answered while its handler ran";

  // As in the program, the bridge goes with the application's plugins.
  auto end = std::async(std::launch::async, [&page] {
    page.app->exit(0);
    page.bridge.reset();
    page.app.reset();
  });
  const bool ended = end.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the end waited for the handlers";
  // The end must not have killed the handlers either.
  for (const pid_t pid : handler.started()) EXPECT_TRUE(timer::testing::still_running(pid)) << "handler " << pid;
  // An end that waits for them goes on once they are gone.
  if (!ended) handler.end_all();
}

TEST(OpenerTest, AddsTheLinkClickScriptToEveryPage) {
  // The script is added even with no operation granted.
  BridgeFixture page(grant_to_main({}), [&](Builder& builder, std::shared_ptr<Bridge> bridge) {
    builder.plugin(opener_plugin(bridge));
  });
  const auto& scripts = page.platform->document_start_scripts;
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), link_click_script()), scripts.end());
}

TEST(AutostartTest, EnableWritesAnEntryThatDisableRemoves) {
  TempDir dir;
  BridgeFixture page(grant_to_main({"plugin:autostart|enable", "plugin:autostart|disable", "plugin:autostart|is_enabled"}),
                     [&](Builder& builder, std::shared_ptr<Bridge> bridge) {
                       // The first field is the autostart folder, the second the executable the
                       // entry should start.
                       builder.plugin(autostart_plugin(bridge, {dir.path / "autostart", "/opt/zuna/zuna-timer", ""}));
                     });
  // The entry file is named after the configured product name.
  const fs::path entry = dir.path / "autostart" / "Zuna Timer.desktop";
  EXPECT_EQ(page.call("plugin:autostart|is_enabled").value, false);
  EXPECT_EQ(page.call("plugin:autostart|disable").status, 200) << "nothing to remove is fine";
  EXPECT_EQ(page.call("plugin:autostart|enable").status, 200);
  EXPECT_EQ(page.call("plugin:autostart|enable").status, 200) << "enabling twice is fine";
  EXPECT_EQ(page.call("plugin:autostart|is_enabled").value, true);
  // The file holds exactly what autostart_entry builds for this product name and executable.
  EXPECT_EQ(read_file(entry), autostart_entry("Zuna Timer", "/opt/zuna/zuna-timer"));
  EXPECT_EQ(page.call("plugin:autostart|disable").status, 200);
  EXPECT_EQ(page.call("plugin:autostart|is_enabled").value, false);
  EXPECT_FALSE(fs::exists(entry));
}

TEST(AutostartTest, EntryStartsTheExecutableWithoutArgumentsWhateverItsPath) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/opt/zuna/zuna-timer", R"(Exec="/opt/zuna/zuna-timer")"},
      {"/home/a b/zuna-timer", R"(Exec="/home/a b/zuna-timer")"},
      {"/x/100%/t", R"(Exec="/x/100%%/t")"},
      {"/x/$HOME/\"q\"/t", R"(Exec="/x/\\$HOME/\\"q\\"/t")"},
      {"/x/back\\slash", R"(Exec="/x/back\\\\slash")"},
      {"/x/new\nline", R"(Exec="/x/newline")"},
  };
  for (const auto& c : cases) {
    const auto entry = autostart_entry("Zuna Timer", c.path);
    // The trailing "\n" proves nothing follows the path on the Exec line, so no arguments are
    // passed.
    EXPECT_NE(entry.find(std::string(c.exec) + "\n"), std::string::npos) << entry;
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\n")) << entry;
  }
}

// Where launch at login points: the launcher of an install made with the
// install layout, else the executable it was given.
TEST(AutostartTest, AnInstalledProgramStartsAtLoginThroughItsLauncher) {
  TempDir dir;
  const fs::path prefix = dir.path / "prefix";
  // A full install: the program inside lib, with a bin link pointing at it.
  testing::make_install_folder(prefix / "lib/zuna-timer", {{"zuna-timer", "program"}});
  fs::create_directories(prefix / "bin");
  // A relative link, resolved from prefix/bin, pointing at the installed executable.
  fs::create_symlink("../lib/zuna-timer/zuna-timer", prefix / "bin/zuna-timer");
  std::ofstream(dir.path / "zuna-timer") << "program";
  // An install folder with no bin entry at all, so there is no launcher to use.
  testing::make_install_folder(dir.path / "no-launcher/lib/zuna-timer", {{"zuna-timer", "program"}});
  fs::create_directories(dir.path / "other/bin");
  testing::make_install_folder(dir.path / "other/lib/zuna-timer", {{"zuna-timer", "program"}});
  // A bin entry that is a separate file, not a link into the install, so it must not be used.
  std::ofstream(dir.path / "other/bin/zuna-timer") << "another program";
  struct Case {
    fs::path executable;
    fs::path started;
  };
  // Only the first case starts through bin. Every other case starts the executable itself.
  const Case cases[] = {
      {prefix / "lib/zuna-timer/zuna-timer", prefix / "bin/zuna-timer"},
      {dir.path / "zuna-timer", dir.path / "zuna-timer"},
      {dir.path / "no-launcher/lib/zuna-timer/zuna-timer", dir.path / "no-launcher/lib/zuna-timer/zuna-timer"},
      {dir.path / "other/lib/zuna-timer/zuna-timer", dir.path / "other/lib/zuna-timer/zuna-timer"},
  };
  for (const auto& c : cases) {
    // The same autostart folder serves every case. Each enable rewrites the entry, and each
    // fixture is torn down at the end of its iteration.
    const fs::path autostart = dir.path / "autostart";
    BridgeFixture page(grant_to_main({"plugin:autostart|enable"}), [&](Builder& builder, std::shared_ptr<Bridge> bridge) {
      builder.plugin(autostart_plugin(bridge, {autostart, c.executable, ""}));
    });
    EXPECT_EQ(page.call("plugin:autostart|enable").status, 200);
    EXPECT_EQ(read_file(autostart / "Zuna Timer.desktop"), autostart_entry("Zuna Timer", c.started)) << c.executable;
  }
}

TEST(ProcessTest, ExitEndsTheLoopWithTheCode) {
  BridgeFixture page(grant_to_main({"plugin:process|exit"}), [&](Builder& builder, std::shared_ptr<Bridge> bridge) {
    builder.plugin(process_plugin(bridge));
  });
  // The code must be a JSON number. The string "3" is refused before the loop ends.
  EXPECT_EQ(page.call("plugin:process|exit", R"({"code":"3"})").status, 400);
  EXPECT_FALSE(page.platform->exit_code.has_value());
  EXPECT_EQ(page.call("plugin:process|exit", R"({"code":3})").status, 200);
  EXPECT_EQ(page.platform->exit_code, 3);
}

// A restart ends the loop and starts the program only once the application
// has ended; one that could not start the program is refused before anything
// ends, so the application keeps running.
TEST(ProcessTest, RestartEndsTheLoopFirstAndOnlyTowardsAnExecutableFile) {
  // Named by process id only, and removed after the loop.
  const auto folder = std::filesystem::temp_directory_path() / ("zuna-restart-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // A script with default permissions, so it has no execute bit.
  std::ofstream(folder / "not-executable") << "#!/bin/sh\n";
  struct Case {
    const char* name;
    std::filesystem::path executable;
    bool starts;
  };
  const Case cases[] = {
      {"the running test program", current_executable(), true},
      {"a path with no file", folder / "missing", false},
      {"a folder", folder, false},
      {"a file without execute permission", folder / "not-executable", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int restarts = 0;
    BridgeFixture page(grant_to_main({"plugin:process|restart"}), [&](Builder& builder, std::shared_ptr<Bridge> bridge) {
      // The hook counts restarts, so the test can see when the restart actually runs.
      builder.plugin(process_plugin(bridge, {c.executable, [&] { ++restarts; }}));
    });
    const auto reply = page.call("plugin:process|restart");
    // take_restart gives what the app saved to run after it ends. It is empty when the restart was
    // refused.
    auto restart = page.app->take_restart();
    // Nothing restarts during the call itself, only once the saved restart is run.
    EXPECT_EQ(restarts, 0);
    if (c.starts) {
      // call reports status 0 when no reply came within its wait of about ten seconds.
      EXPECT_EQ(reply.status, 0) << "no answer: the page ends with the application";
      EXPECT_EQ(page.platform->exit_code, 0);
      ASSERT_TRUE(restart);
      // Running the saved restart must reach the hook exactly once.
      restart();
      EXPECT_EQ(restarts, 1);
    } else {
      EXPECT_NE(reply.status, 200);
      // A refusal names the path, and nothing ended.
      EXPECT_EQ(reply.value, "restart failed: " + c.executable.string() + " is not an executable file");
      EXPECT_FALSE(page.platform->exit_code.has_value());
      EXPECT_FALSE(restart);
    }
  }
  std::filesystem::remove_all(folder);
}

class UpdaterPluginTest : public ::testing::Test {
 protected:
  UpdaterPluginTest() {
    // Every test starts with an install folder at dir_/app whose program file holds "old build".
    testing::make_install_folder(dir_.path / "app", {{"zuna-timer", "old build"}});
  }

  // The release server's URLs are not https. Tests therefore pass allow_http true, and false turns
  // the endpoint into a configuration error, as the last updater test shows.
  BridgeFixture page(const std::string& endpoint, bool allow_http = true) {
    return page_installing_into(endpoint, dir_.path / "app", allow_http);
  }
  BridgeFixture page_installing_into(const std::string& endpoint, std::optional<fs::path> install_dir,
                                     bool allow_http = true) {
    auto config = BridgeFixture::default_config();
    // The updater reads its endpoint and the public key from this plugin config.
    config.plugins["updater"] = {{"endpoints", {endpoint}}, {"pubkey", key_.public_key_file_base64()}};
    return BridgeFixture(grant_to_main({"plugin:updater|check", "plugin:updater|download_and_install",
                                        "plugin:updater|download", "plugin:resources|close"}),
                         [&](Builder& builder, std::shared_ptr<Bridge> bridge) {
                           builder.plugin(updater_plugin(bridge, {install_dir, allow_http}));
                         },
                         config);
  }

  // Serves the archive and a manifest whose url points at it and whose signature is key_'s over
  // the archive. Check compares the version with the config's 1.0.2.
  void publish(const std::string& version) {
    server_.put("/zuna.tar.gz", archive_);
    server_.put("/timer/latest.json", nlohmann::json{{"version", version},
                                                     {"notes", "Fixes"},
                                                     {"pub_date", "2026-12-01"},
                                                     {"url", server_.url("/zuna.tar.gz")},
                                                     {"signature", key_.sign_file_base64(archive_)}}
                                          .dump());
  }

  TempDir dir_;
  testing::SigningKey key_;
  testing::ReleaseServer server_;
  // Declared after server_, so it is built after the server. It is a tarball whose program file
  // holds "new build".
  const std::string archive_ = testing::release_tarball({{"zuna-timer", "new build"}});
};

TEST_F(UpdaterPluginTest, CheckHoldsTheUpdateUnderAResourceIdThatInstallAndCloseTake) {
  auto app = page(server_.url("/timer/latest.json"));
  publish("1.0.3");
  const auto found = app.call("plugin:updater|check");
  ASSERT_EQ(found.status, 200) << found.value;
  EXPECT_EQ(found.value["currentVersion"], "1.0.2");
  EXPECT_EQ(found.value["version"], "1.0.3");
  EXPECT_EQ(found.value["date"], "2026-12-01");
  EXPECT_EQ(found.value["body"], "Fixes");
  EXPECT_EQ(found.value["rawJson"]["version"], "1.0.3");
  // The rid is a resource id that the update stays under until it is closed.
  const auto rid = found.value["rid"];

  // onEvent 42 is the listener handler that receives the download's progress events.
  const auto installed = app.call("plugin:updater|download_and_install",
                                  nlohmann::json{{"rid", rid}, {"onEvent", 42}}.dump());
  ASSERT_EQ(installed.status, 200) << installed.value;
  EXPECT_EQ(installed.value, nullptr);
  EXPECT_EQ(read_file(dir_.path / "app" / "zuna-timer"), "new build");
  // Drains so any queued progress deliveries reach delivered.
  app.platform->drain();
  ASSERT_GE(app.delivered.size(), 3u);
  EXPECT_EQ(app.delivered.front().handler, 42);
  EXPECT_EQ(app.delivered.front().event["event"], "Started");
  EXPECT_EQ(app.delivered.back().event["event"], "Finished");

  EXPECT_EQ(app.call("plugin:resources|close", nlohmann::json{{"rid", rid}}.dump()).status, 200);
  // After the first close the rid is gone. A second close, and any install with that rid, get 400.
  EXPECT_EQ(app.call("plugin:resources|close", nlohmann::json{{"rid", rid}}.dump()).status, 400);
  EXPECT_EQ(app.call("plugin:updater|download_and_install", nlohmann::json{{"rid", rid}}.dump()).status, 400);
}

// This test program runs from a build folder, which has no install marker:
// by default the updater installs nowhere, least of all over that folder.
TEST_F(UpdaterPluginTest, ByDefaultAProgramOutsideAnInstallFolderIsNotUpdated) {
  auto app = page_installing_into(server_.url("/timer/latest.json"), std::nullopt);
  publish("1.0.3");
  const fs::path build_folder = current_executable().parent_path();
  // A precondition: without it the test could overwrite the build it runs from.
  ASSERT_FALSE(is_install_folder(build_folder, "app.zunaworks.timer")) << "a build folder has no install marker";
  // Adding or removing an entry would change the folder's modification time.
  const auto before = fs::last_write_time(build_folder);
  const auto found = app.call("plugin:updater|check");
  ASSERT_EQ(found.status, 200) << found.value;
  const auto installed = app.call("plugin:updater|download_and_install",
                                  nlohmann::json{{"rid", found.value["rid"]}}.dump());
  EXPECT_EQ(installed.status, 400);
  EXPECT_NE(installed.value.get<std::string>().find("does not run from an install folder"), std::string::npos)
      << installed.value;
  EXPECT_TRUE(fs::exists(current_executable()));
  EXPECT_EQ(fs::last_write_time(build_folder), before) << "nothing was added to or taken from the build folder";
}

TEST_F(UpdaterPluginTest, NothingNewerAnswersNullAndOtherOperationsAreNotSupported) {
  auto app = page(server_.url("/timer/latest.json"));
  publish("1.0.2");
  // Equal versions count as nothing newer, so check answers null.
  EXPECT_EQ(app.call("plugin:updater|check").value, nullptr);
  EXPECT_EQ(app.call("plugin:updater|download").value, "plugin:updater|download is not supported on this platform");
}

// Quitting while an update downloads ends the download: the application
// does not wait for it (up to the download's limit of five minutes), and
// the installed program stays as it was.
TEST_F(UpdaterPluginTest, QuitDuringADownloadEndsItInsteadOfWaitingForIt) {
  auto app = page(server_.url("/timer/latest.json"));
  publish("1.0.3");
  const auto found = app.call("plugin:updater|check");
  ASSERT_EQ(found.status, 200) << found.value;
  // Keeps the archive request open, so the download stalls. holding() counts such requests.
  server_.hold("/zuna.tar.gz");
  app.send("plugin:updater|download_and_install", nlohmann::json{{"rid", found.value["rid"]}}.dump());
  // Waits about ten seconds at most for the download to reach the server.
  for (int i = 0; i < 2000 && server_.holding() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(server_.holding(), 1) << "the download did not begin";

  // Ends in the program's order: exit, then the bridge, then the app.
  app.app->exit(0);
  // As in the program, the bridge goes with the application's plugins.
  app.bridge.reset();
  app.app.reset();
  // The held request is still open, so the end returned without the download finishing.
  EXPECT_EQ(server_.holding(), 1) << "the end waited for the download";
  // The download never completed, so the installed program must be unchanged.
  EXPECT_EQ(read_file(dir_.path / "app" / "zuna-timer"), "old build");
}

TEST_F(UpdaterPluginTest, AnEndpointWithoutHttpsIsAConfigurationError) {
  // The fixture throws std::runtime_error when building the application fails. An http endpoint
  // without allow_http makes it fail.
  EXPECT_THROW(page(server_.url("/timer/latest.json"), false), std::runtime_error);
}

// A test that never asks the release server anything drops it at once,
// often before its thread has begun to listen: it must stop all the same.
TEST(ReleaseServerTest, StopsWhenDroppedBeforeItListens) {
  // Fifty servers made and dropped at once. A destructor that waited for a listener still starting
  // would hang here.
  for (int i = 0; i < 50; ++i) testing::ReleaseServer unused;
}

}  // namespace
}  // namespace shell
