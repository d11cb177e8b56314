// How the real executable ends and starts again: whatever the page stored
// before a quit, a termination signal or a restart is there at the next
// start. The test plays the desktop's StatusNotifierWatcher and reaches into
// the page through the web engine's remote inspector.
#include <gtest/gtest.h>

#include "app_process.hpp"
#include "fake_zuna/fake_zuna.hpp"
#include "page_inspector.hpp"
#include "rig.hpp"
#include "status_notifier_watcher.hpp"

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using timer::testing::blocked_signals_of;
using timer::testing::descendants_of;
using timer::testing::end_session;
using timer::testing::free_loopback_port;
using timer::testing::launch;
using timer::testing::on_the_bus;
using timer::testing::process_on_bus;
using timer::testing::process_stat;
using timer::testing::still_running;
using timer::testing::web_engine_processes_of;
using timer::testing::PageInspector;
using timer::testing::PrivateBus;
using timer::testing::StoppedProcesses;
using timer::testing::wait_until;
using timer::testing::Watcher;

// What the page keeps across runs: an entry waiting to be sent and the
// stopwatch that runs.
const std::string queue_key = "zuna-timer.queue";
const std::string running_key = "zuna-timer.running";
const std::string queued_entry =
    R"([{"clientId":"c-1","input":{"client_uuid":"c-1","project_id":"p-1","date":"2026-12-16","hours":1.5},"queuedAt":1797400000000}])";
const std::string running_record =
    R"({"projectId":"p-1","startedAt":1797400000000,"accumulatedMs":0,"description":"","dayIso":"2026-12-16","userId":"u-1"})";

std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

// The script that stores both values, as the page's own code does.
std::string store_both() {
  return "localStorage.setItem(" + js_string(queue_key) + ", " + js_string(queued_entry) + ");" +
         "localStorage.setItem(" + js_string(running_key) + ", " + js_string(running_record) + ");";
}

// What a start says while an instance that is ending still writes the
// page's storage.
const std::string waits_for_the_ending_instance =
    "Waiting for the instance that is ending to finish writing the page's storage.";

// What a program wrote to the file `output`, so far.
std::string said(const std::filesystem::path& output) {
  std::ifstream file(output);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool blocks_a_termination_signal(const std::string& mask) {
  const unsigned long long blocked = std::stoull(mask, nullptr, 16);
  const int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};
  return std::any_of(std::begin(termination_signals), std::end(termination_signals),
                     [&](int signal_number) { return (blocked >> (signal_number - 1)) & 1; });
}

// Whether the signal mask `mask` blocks every signal that can be blocked,
// as a program does for itself where it must not be interrupted (such as
// fusermount3 while it watches a mount of the document portal's, until that
// portal ends); a program that it started did not hand that down.
bool blocks_every_signal(const std::string& mask) {
  const unsigned long long blocked = std::stoull(mask, nullptr, 16);
  for (int signal_number = 1; signal_number < 32; ++signal_number)
    if (signal_number != SIGKILL && signal_number != SIGSTOP && !((blocked >> (signal_number - 1)) & 1)) return false;
  return true;
}

// The title of the popover's window.
const std::string popover_title = "Zuna Timer";

// Whether the X server reported a map of `window` since the test selected
// its structure events.
bool was_mapped(Display* display, unsigned long window) {
  XSync(display, False);
  bool mapped = false;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    mapped |= event.type == MapNotify && event.xmap.window == window;
  }
  return mapped;
}

// The endings below act on the running application through this fixture.
class Lifecycle : public ::testing::Test {
 public:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "needs a display and a session bus (run under scripts/with-test-services)";
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) GTEST_SKIP() << "the session bus cannot be reached";
    watcher_.start(bus_);
    ASSERT_TRUE(wait_until([&] { return watcher_.owned; }));
    // A data folder of the test's own, kept from one run to the next.
    char folder[] = "/tmp/zuna-lifecycle-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    data_home_ = folder;
  }

  void TearDown() override {
    if (pid_ > 0) kill_with_its_engine(pid_);
    for (const pid_t other : others_) kill_with_its_engine(other);
    if (catches_orphans_) end_caught_orphans();
    watcher_.stop();
    if (bus_) g_object_unref(bus_);
    if (!data_home_.empty()) std::filesystem::remove_all(data_home_);
  }

  static void kill_with_its_engine(pid_t pid) {
    if (!still_running(pid)) return;
    // The web engine outlives a killed application for a moment and may
    // still write to the data folder: it must end before the folder goes.
    const auto engine = web_engine_processes_of(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(wait_until([&] { return std::none_of(engine.begin(), engine.end(), still_running); }, 60000));
  }

  // From now on the processes that detach from what the test started (the
  // daemons that it launches) stay in the test's reach: the test ends them.
  void catch_orphans() {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    catches_orphans_ = true;
  }

  void end_caught_orphans() {
    for (const pid_t pid : descendants_of(getpid())) kill(pid, SIGKILL);
    EXPECT_TRUE(wait_until([] {
      const auto left = descendants_of(getpid());
      return std::none_of(left.begin(), left.end(), still_running);
    }));
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // Starts `executable` with the test's data folder, the inspector on a port
  // of its own and `settings`, and waits for its tray icon and its page.
  void start(const std::string& executable = ZUNA_TIMER_EXECUTABLE, std::vector<std::string> settings = {}) {
    launch_app(executable, std::move(settings));
    wait_for_icon_and_page();
  }

  // The first half of `start`; the output goes to the file `output` when
  // one is given.
  void launch_app(const std::string& executable, std::vector<std::string> settings = {},
                  const std::string& output = "") {
    icons_before_ = watcher_.items.size();
    port_ = free_loopback_port();
    settings.insert(settings.end(), {"XDG_DATA_HOME=" + data_home_.string(),
                                     "WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:" + std::to_string(port_),
                                     "NO_AT_BRIDGE=1", "LSAN_OPTIONS=suppressions=" ZUNA_LSAN_SUPPRESSIONS});
    pid_ = launch(executable, settings, output);
    ASSERT_GT(pid_, 0);
    exit_status_.reset();
  }

  void wait_for_icon_and_page() {
    ASSERT_TRUE(wait_until([&] { return watcher_.items.size() > icons_before_; }, 60000)) << "no tray icon";
    wait_for_page();
  }

  void wait_for_page() {
    page_.emplace(port_);
    ASSERT_TRUE(page_->connect()) << "the page never loaded";
  }

  // Starts the application on a session bus of its own, which the test may
  // end, and waits for its page; its tray icon waits for a tray host there.
  void start_on_a_bus_of_its_own() {
    own_bus_.emplace();
    ASSERT_FALSE(own_bus_->address().empty()) << "dbus-daemon did not start";
    launch_app(ZUNA_TIMER_EXECUTABLE, {"DBUS_SESSION_BUS_ADDRESS=" + own_bus_->address()});
    wait_for_page();
  }

  // Another start beside the one under test, on the same data folder, with
  // `settings`; its output goes to the file `output`. Ended with the test.
  pid_t launch_another(std::vector<std::string> settings, const std::filesystem::path& output) {
    settings.insert(settings.end(), {"XDG_DATA_HOME=" + data_home_.string(), "NO_AT_BRIDGE=1",
                                     "LSAN_OPTIONS=suppressions=" ZUNA_LSAN_SUPPRESSIONS});
    const pid_t pid = launch(ZUNA_TIMER_EXECUTABLE, settings, output);
    EXPECT_GT(pid, 0);
    others_.push_back(pid);
    return pid;
  }

  // How `pid`, a child of the test's, ended, once it did within `limit_ms`.
  static std::optional<int> end_of(pid_t pid, int limit_ms = 30000) {
    std::optional<int> ended;
    wait_until([&] {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) ended = status;
      return ended.has_value();
    }, limit_ms);
    return ended;
  }

  std::optional<std::string> stored(const std::string& key) {
    const auto value = page_->evaluate("localStorage.getItem(" + js_string(key) + ")");
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }

  // Signs in from the page to `service` as its sign-in screen does; the
  // page's answer goes to window.signInAnswer.
  void sign_in(const fake_zuna::FakeZuna& service, const std::string& email) {
    const std::string base = js_string(service.base_url());
    page_->evaluate("window.__ZUNA_SHELL__.invoke('zuna_login', {baseUrl: " + base + ", appUrl: " + base +
                    ", email: " + js_string(email) + ", password: " + js_string(fake_zuna::kDemoPassword) +
                    "}).then((answer) => { window.signInAnswer = answer; }); true");
  }

  bool exited() {
    int status = 0;
    if (!exit_status_ && waitpid(pid_, &status, WNOHANG) == pid_) exit_status_ = status;
    return exit_status_.has_value();
  }

  // Calls `command` with `args` (a script's object) from the page, after
  // running `before`; the answer goes to window[`answer`].
  void ask(const std::string& command, const std::string& args, const std::string& answer,
           const std::string& before = "") {
    page_->evaluate(before + "window.__ZUNA_SHELL__.invoke(" + js_string(command) + ", " + args + ")" +
                    ".then(() => { window[" + js_string(answer) + "] = 'resolved'; }," +
                    "      (error) => { window[" + js_string(answer) + "] = 'refused: ' + error; }); true");
  }

  // The answer to `ask` under `answer`, once one came while the application
  // ran: "resolved" or "refused: " and the error.
  std::optional<std::string> answer_to(const std::string& answer) {
    std::optional<std::string> given;
    wait_until([&] {
      const auto value = page_->evaluate("window[" + js_string(answer) + "]");
      if (value && value->is_string()) given = value->get<std::string>();
      return given.has_value() || exited();
    });
    return given;
  }

  // Asks the shell from the page to restart, after running `before`.
  void request_restart(const std::string& before = "") { ask("plugin:process|restart", "{}", "restartAnswer", before); }

  std::optional<std::string> restart_answer() { return answer_to("restartAnswer"); }

  // Whether the tray icon of the latest start still answers the tray host.
  bool tray_icon_answers() {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, watcher_.items.back().c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }

  // A copy of the executable in a folder of the test's own, as an installed
  // program that an update may replace or remove.
  std::filesystem::path installed_copy() {
    const auto folder = data_home_ / "install";
    std::filesystem::create_directories(folder);
    const auto copy = folder / "zuna-timer";
    std::filesystem::copy_file(ZUNA_TIMER_EXECUTABLE, copy);
    return copy;
  }

  // The ids of the tray menu's items, in order, in the menu as it is now,
  // and that menu's revision.
  std::vector<gint32> menu_item_ids(guint32& revision) {
    GError* error = nullptr;
    GVariant* layout = g_dbus_connection_call_sync(
        bus_, watcher_.items.back().c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    EXPECT_NE(layout, nullptr) << error->message;
    if (!layout) return {};
    g_variant_get_child(layout, 0, "u", &revision);
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    std::vector<gint32> ids;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      g_variant_get_child(child, 0, "i", &ids.emplace_back());
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    for (GVariant* v : {children, root, layout}) g_variant_unref(v);
    return ids;
  }

  // Picks the items at these places from the end of the tray menu (0 is
  // "quit", 1 is "show"), in this order and in one message, as a tray host
  // sends a group of events. The page replaces the menu when its texts are
  // ready, which may come between reading the menu and the click: an item
  // of the replaced menu is refused, and the pick is made again from the
  // new one, as a user would.
  void pick(std::initializer_list<std::size_t> places_from_end) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      guint32 revision = 0;
      const std::vector<gint32> ids = menu_item_ids(revision);
      GVariantBuilder events;
      g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
      for (const std::size_t place : places_from_end) {
        ASSERT_LT(place, ids.size());
        g_variant_builder_add(&events, "(isvu)", ids[ids.size() - 1 - place], "clicked", g_variant_new_int32(0), 0u);
      }
      GError* error = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(bus_, watcher_.items.back().c_str(), "/MenuBar",
                                                    "com.canonical.dbusmenu", "EventGroup",
                                                    g_variant_new("(a(isvu))", &events), G_VARIANT_TYPE("(ai)"),
                                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      if (reply) {
        GVariant* refused = g_variant_get_child_value(reply, 0);
        EXPECT_EQ(g_variant_n_children(refused), 0u) << "some of the picks were refused";
        g_variant_unref(refused);
        return g_variant_unref(reply);
      }
      guint32 now = revision;
      menu_item_ids(now);
      ASSERT_NE(now, revision) << "the picks were refused: " << error->message;
      g_error_free(error);
    }
    FAIL() << "the menu was replaced under every pick";
  }

  void pick_quit() { pick({0}); }

  GDBusConnection* bus_ = nullptr;
  Watcher watcher_;
  std::optional<PrivateBus> own_bus_;
  std::vector<pid_t> others_;
  bool catches_orphans_ = false;
  std::filesystem::path data_home_;
  int port_ = 0;
  std::size_t icons_before_ = 0;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  std::optional<PageInspector> page_;
};

// One way to end the application, right after the page stored its values.
struct Ending {
  const char* name;
  std::function<void(Lifecycle&)> end;
  // Started on a session bus of its own rather than the test's.
  bool on_a_bus_of_its_own = false;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class EndingTest : public Lifecycle, public ::testing::WithParamInterface<Ending> {};

const Ending endings[] = {
    {"TrayQuit",
     [](Lifecycle& test) {
       ASSERT_TRUE(test.page_->evaluate(store_both() + "true"));
       test.pick_quit();
     }},
    // The page's own exit in the same script as the writes: the shortest
    // time between storing and ending that there is.
    {"PageExit",
     [](Lifecycle& test) {
       test.page_->evaluate(store_both() + "window.__ZUNA_SHELL__.invoke('plugin:process|exit', {}); true");
     }},
    {"Sigterm",
     [](Lifecycle& test) {
       ASSERT_TRUE(test.page_->evaluate(store_both() + "true"));
       kill(test.pid_, SIGTERM);
     }},
    {"Sigint",
     [](Lifecycle& test) {
       ASSERT_TRUE(test.page_->evaluate(store_both() + "true"));
       kill(test.pid_, SIGINT);
     }},
    {"Sighup",
     [](Lifecycle& test) {
       ASSERT_TRUE(test.page_->evaluate(store_both() + "true"));
       kill(test.pid_, SIGHUP);
     }},
    // Ctrl-C in the terminal that started it reaches its whole process
    // group, the web engine's processes among it.
    {"SigintToTheProcessGroup",
     [](Lifecycle& test) {
       ASSERT_TRUE(test.page_->evaluate(store_both() + "true"));
       kill(-test.pid_, SIGINT);
     }},
    // The end of the session reaches every process of it, and kills what
    // has not ended after a grace period.
    {"EndOfTheSession",
     [](Lifecycle& test) {
       ASSERT_TRUE(test.page_->evaluate(store_both() + "true"));
       end_session(test.pid_, 30000);
     }},
    // The session bus goes (its daemon ended with the session, or failed):
    // without it the application has no tray icon and no way to be quit.
    {"SessionBusLost",
     [](Lifecycle& test) {
       ASSERT_TRUE(test.page_->evaluate(store_both() + "true"));
       test.own_bus_->end();
     },
     true},
};

TEST_P(EndingTest, EndsWithStatusZeroAfterTheWebEngineAndKeepsWhatThePageStored) {
  if (GetParam().on_a_bus_of_its_own)
    start_on_a_bus_of_its_own();
  else
    start();
  ASSERT_EQ(stored(queue_key), std::nullopt);
  const auto engine = web_engine_processes_of(pid_);
  ASSERT_FALSE(engine.empty());

  GetParam().end(*this);
  ASSERT_TRUE(wait_until([&] { return exited(); }, 30000)) << "the application did not end";
  ASSERT_TRUE(WIFEXITED(*exit_status_)) << "ended by signal " << WTERMSIG(*exit_status_);
  EXPECT_EQ(WEXITSTATUS(*exit_status_), 0);
  // The web engine, which writes the page's storage, had finished by then.
  for (const pid_t pid : engine) EXPECT_FALSE(still_running(pid)) << "web engine process " << pid;

  start();
  EXPECT_EQ(stored(queue_key), queued_entry);
  EXPECT_EQ(stored(running_key), running_record);
}

TEST_F(Lifecycle, ARestartThatCannotStartTheProgramIsRefusedAndTheApplicationRunsOn) {
  const auto program = installed_copy();
  start(program);
  // The update left no program at the old path.
  std::filesystem::remove(program);
  request_restart();
  const auto answer = restart_answer();
  ASSERT_TRUE(answer.has_value()) << "the page got no answer; the application ended: " << exited();
  EXPECT_EQ(*answer, "refused: restart failed: " + program.string() + " is not an executable file");
  EXPECT_FALSE(exited());
  EXPECT_TRUE(tray_icon_answers());
  EXPECT_EQ(page_->evaluate("1 + 1"), 2) << "the page runs on";
}

TEST_F(Lifecycle, ARestartStartsTheProgramAnewWithWhatThePageStoredJustBefore) {
  start(installed_copy());
  const std::size_t icons_before = watcher_.items.size();
  const pid_t pid = pid_;
  request_restart(store_both());
  // The same process runs the new program: a new icon and a new page.
  ASSERT_TRUE(wait_until([&] { return watcher_.items.size() > icons_before; }, 60000)) << "no tray icon after restart";
  EXPECT_FALSE(exited());
  EXPECT_EQ(pid_, pid);
  ASSERT_TRUE(page_->connect()) << "the page never loaded after restart";
  EXPECT_EQ(stored(queue_key), queued_entry);
  EXPECT_EQ(stored(running_key), running_record);
}

TEST_F(Lifecycle, ARestartIntoAFileThatCannotRunStartsTheRunningProgramAgain) {
  const auto program = installed_copy();
  start(program);
  // An executable file that the system cannot run, swapped in as an update
  // would be: the check before the restart lets it through.
  const auto broken = program.parent_path() / "broken";
  std::ofstream(broken) << "not a program\n";
  std::filesystem::permissions(broken, std::filesystem::perms::owner_all);
  std::filesystem::rename(broken, program);
  const std::size_t icons_before = watcher_.items.size();
  request_restart(store_both());
  ASSERT_TRUE(wait_until([&] { return watcher_.items.size() > icons_before || exited(); }, 60000));
  ASSERT_FALSE(exited()) << "the application ended instead of starting again";
  ASSERT_TRUE(page_->connect()) << "the page never loaded after restart";
  EXPECT_EQ(stored(queue_key), queued_entry);
}

// A two-factor sign-in still waiting on the service when the application
// ends, answered while the end waits for a web engine slow to write the
// page's storage: the answer must not reach the application's state, which
// is gone by then (in the sanitizer build, such a write ends the program).
TEST_F(Lifecycle, ASignInAnsweredDuringTheEndReachesNothingThatIsGone) {
  fake_zuna::FakeZuna service;
  ASSERT_TRUE(service.start());
  service.inject("/login", {.held = true});
  start();
  sign_in(service, fake_zuna::kTwoFactorEmail);
  ASSERT_TRUE(wait_until([&] { return !service.received("/login").empty(); }));
  zuna::rig::Desktop desktop;
  ASSERT_TRUE(desktop.find_window(pid_, popover_title));
  const StoppedProcesses engine(web_engine_processes_of(pid_));

  pick_quit();
  // The window goes right before the rest of the application: the answer
  // comes after both.
  ASSERT_TRUE(wait_until([&] { return !desktop.find_window(pid_, popover_title); })) << "the window stayed";
  service.release_held();
  ASSERT_TRUE(wait_until([&] { return exited(); })) << "the application did not end";
  ASSERT_TRUE(WIFEXITED(*exit_status_)) << "ended by signal " << WTERMSIG(*exit_status_);
  EXPECT_EQ(WEXITSTATUS(*exit_status_), 0);
}

// A pick that the tray host sends right behind "quit" comes when the end
// has begun: it is dropped, and the popover never shows.
TEST_F(Lifecycle, APickBehindQuitIsDroppedAndThePopoverNeverShows) {
  start();
  zuna::rig::Desktop desktop;
  const auto popover = desktop.find_window(pid_, popover_title);
  ASSERT_TRUE(popover);
  XSelectInput(desktop.display(), popover->id, StructureNotifyMask);
  XSync(desktop.display(), False);

  pick({0, 1});
  ASSERT_TRUE(wait_until([&] { return exited(); })) << "the application did not end";
  ASSERT_TRUE(WIFEXITED(*exit_status_)) << "ended by signal " << WTERMSIG(*exit_status_);
  EXPECT_EQ(WEXITSTATUS(*exit_status_), 0);
  EXPECT_FALSE(was_mapped(desktop.display(), popover->id));
}

// A start while a quit waits for a web engine that is slow to write the
// page's last changes (stopped here) becomes the next instance, but opens
// the storage only once they are written: it finds them, and what it stores
// itself is kept. (The quitting instance waits 5 s at the most for its
// engine; the next one reaches its storage well within that.)
TEST_F(Lifecycle, AStartDuringTheQuitWaitsForTheQuittingWebEngineAndNothingIsLost) {
  start();
  const pid_t first = pid_;
  const std::string first_item = watcher_.items.back();
  ASSERT_TRUE(page_->evaluate(store_both() + "true"));
  StoppedProcesses first_engine(web_engine_processes_of(first));
  pick_quit();
  ASSERT_TRUE(wait_until([&] { return !process_on_bus(bus_, first_item); })) << "the quit did not begin";

  const auto output = data_home_ / "next-start.log";
  launch_app(ZUNA_TIMER_EXECUTABLE, {}, output);
  const auto said_it_waits = [&] { return said(output).find(waits_for_the_ending_instance) != std::string::npos; };
  ASSERT_TRUE(wait_until([&] { return said_it_waits() || !web_engine_processes_of(pid_).empty(); }, 60000));
  EXPECT_TRUE(said_it_waits()) << "the next instance opened the storage while the quitting one's engine held "
                                  "the page's last changes";
  first_engine.resume();
  wait_for_icon_and_page();
  EXPECT_EQ(stored(queue_key), queued_entry);
  EXPECT_EQ(stored(running_key), running_record);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first ended with status " << status;

  // A value the page itself neither reads nor writes.
  const std::string mark = "stored by the next instance";
  ASSERT_TRUE(page_->evaluate("localStorage.setItem('lifecycle-test-mark', " + js_string(mark) + "); true"));
  pick_quit();
  ASSERT_TRUE(wait_until([&] { return exited(); })) << "the next instance did not end";
  start();
  EXPECT_EQ(stored(queue_key), queued_entry);
  EXPECT_EQ(stored(running_key), running_record);
  EXPECT_EQ(stored("lifecycle-test-mark"), mark);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest, ::testing::ValuesIn(endings),
                         [](const auto& info) { return std::string(info.param.name); });

// A request to end that comes again while the application ends, and whether
// it ends the application at once, by that signal. A second SIGINT or
// SIGTERM does: whoever sends it wants no more waiting. A SIGHUP does not,
// before or after SIGTERM: the end of a session sends the two together,
// and the one that the kernel hands over first is SIGHUP.
struct RepeatedRequest {
  const char* name;
  int first;
  int then;
  bool ends_at_once;
};

void PrintTo(const RepeatedRequest& request, std::ostream* out) { *out << request.name; }

class RepeatedRequestTest : public Lifecycle, public ::testing::WithParamInterface<RepeatedRequest> {};

const RepeatedRequest repeated_requests[] = {
    {"SigintTwice", SIGINT, SIGINT, true},
    {"SigtermTwice", SIGTERM, SIGTERM, true},
    {"SigtermThenSigint", SIGTERM, SIGINT, true},
    {"SigtermThenSighup", SIGTERM, SIGHUP, false},
    {"SighupThenSigterm", SIGHUP, SIGTERM, false},
};

TEST_P(RepeatedRequestTest, ASecondSigintOrSigtermWhileTheEndWaitsForTheWebEngineEndsAtOnce) {
  start();
  const auto engine = web_engine_processes_of(pid_);
  ASSERT_FALSE(engine.empty());
  {
    // A stopped web engine cannot end: the end waits for it until its time
    // is up, or until the second request.
    const StoppedProcesses stopped(engine);
    kill(pid_, GetParam().first);
    ASSERT_TRUE(wait_until([&] { return !tray_icon_answers(); })) << "the end did not begin";
    kill(pid_, GetParam().then);
    ASSERT_TRUE(wait_until([&] { return exited(); })) << "the application did not end";
  }
  if (GetParam().ends_at_once) {
    ASSERT_TRUE(WIFSIGNALED(*exit_status_)) << "ended with status " << WEXITSTATUS(*exit_status_);
    EXPECT_EQ(WTERMSIG(*exit_status_), GetParam().then);
  } else {
    ASSERT_TRUE(WIFEXITED(*exit_status_)) << "ended by signal " << WTERMSIG(*exit_status_);
    EXPECT_EQ(WEXITSTATUS(*exit_status_), 0);
  }
  // Its web engine ends without it.
  EXPECT_TRUE(wait_until([&] { return std::none_of(engine.begin(), engine.end(), still_running); }, 60000));
}

INSTANTIATE_TEST_SUITE_P(RepeatedRequests, RepeatedRequestTest, ::testing::ValuesIn(repeated_requests),
                         [](const auto& info) { return std::string(info.param.name); });

// Programs that the application starts: the new program of a restart, the
// system's URL handler, and the default handler of an address that the
// page opens in a new window. Each is a stand-in that notes what it was
// handed: the signals it finds blocked (the "SigBlk:" line of its status),
// its open descriptors, and its process group and session.
class StartedProgramTest;

struct StartedProgram {
  const char* name;
  // Starts the application and has it start the stand-in; gives the
  // stand-in's path.
  std::function<std::filesystem::path(StartedProgramTest&)> start;
  // Whether it runs in a session of its own, out of reach of the terminal
  // or the session that ends the application; the new program of a restart
  // is the application itself, in the place where its user started it.
  bool own_session;
};

void PrintTo(const StartedProgram& program, std::ostream* out) { *out << program.name; }

// Writes the script `text` to `path` as a program, which appears there
// complete: whoever runs it meanwhile runs the former one.
void write_script(const std::filesystem::path& path, const std::string& text) {
  const auto written = path.string() + ".new";
  std::ofstream(written) << text;
  std::filesystem::permissions(written, std::filesystem::perms::owner_all);
  std::filesystem::rename(written, path);
}

// The application started where it finds a stand-in for xdg-open before the
// system's.
class StandInTest : public Lifecycle {
 public:
  std::filesystem::path stand_in() const { return data_home_ / "bin" / "xdg-open"; }

  // The settings under which the application finds the stand-in.
  std::vector<std::string> finding_stand_in() const {
    return {"PATH=" + stand_in().parent_path().string() + ":" + std::getenv("PATH")};
  }
};

class StartedProgramTest : public StandInTest, public ::testing::WithParamInterface<StartedProgram> {
 public:
  // The stand-in, written to `path`: a bash script, as dash would clear the
  // signal mask that it was given. Its output goes to the record through
  // `exec`, as a redirection of one command would keep a copy of the former
  // output open meanwhile.
  void write_stand_in(const std::filesystem::path& path) const {
    const std::string record = record_path().string();
    write_script(path, "#!/bin/bash\nexec > '" + record + ".part'\n"
                       "grep '^SigBlk:' /proc/self/status\nls -l /proc/$$/fd\n"
                       // The process group and the session: the third and
                       // fourth fields after the name in its stat line.
                       "stat=$(</proc/$$/stat)\nread -r _ _ group session _ <<< \"${stat##*) }\"\n"
                       "echo \"Group: $group $session\"\n"
                       "mv '" + record + ".part' '" + record + "'\n");
  }

  // The stand-in also plays the default handler of web addresses, found
  // through the folders that `start_with_stand_in` gives.
  void install_stand_in() const {
    const auto program = stand_in();
    std::filesystem::create_directories(program.parent_path());
    write_stand_in(program);
    std::filesystem::create_directories(data_home_ / "applications");
    std::ofstream(data_home_ / "applications" / "zuna-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Noting handler\nExec=" << program.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::filesystem::create_directories(data_home_ / "config");
    std::ofstream(data_home_ / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=zuna-test-handler.desktop\n";
  }

  // Starts the application (the program at `executable`) where it finds the
  // stand-in, with a two-factor sign-in waiting for its code: the service
  // client then holds a connection and its wake-up descriptors.
  void start_with_stand_in(const std::string& executable = ZUNA_TIMER_EXECUTABLE) {
    install_stand_in();
    auto settings = finding_stand_in();
    settings.push_back("XDG_CONFIG_HOME=" + (data_home_ / "config").string());
    start(executable, settings);
    ASSERT_TRUE(service_.start());
    sign_in(service_, fake_zuna::kTwoFactorEmail);
    ASSERT_TRUE(wait_until([&] { return page_->evaluate("window.signInAnswer !== undefined") == true; }));
  }

  std::filesystem::path record_path() const { return data_home_ / "started-program"; }

  // The record's mask of blocked signals, in hexadecimal.
  std::string blocked_signals() const {
    std::ifstream record(record_path());
    for (std::string line; std::getline(record, line);)
      if (line.starts_with("SigBlk:")) return line.substr(line.find_last_of(" \t") + 1);
    return "";
  }

  // The record's process group and session.
  std::pair<pid_t, pid_t> group_and_session() const {
    std::ifstream record(record_path());
    for (std::string line; std::getline(record, line);) {
      pid_t group = 0;
      pid_t session = 0;
      if (std::sscanf(line.c_str(), "Group: %d %d", &group, &session) == 2) return {group, session};
    }
    return {0, 0};
  }

  // The record's descriptors other than the standard three and the one
  // through which bash reads the stand-in at `program`: those it was handed
  // by whoever started it.
  std::vector<std::string> inherited_descriptors(const std::filesystem::path& program) const {
    std::ifstream record(record_path());
    std::vector<std::string> inherited;
    for (std::string line; std::getline(record, line);) {
      const auto arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      const std::string head = line.substr(0, arrow);
      const std::string fd = head.substr(head.rfind(' ') + 1);
      const std::string target = line.substr(arrow + 4);
      if (fd == "0" || fd == "1" || fd == "2" || target == program.string()) continue;
      inherited.push_back(fd + " -> " + target);
    }
    return inherited;
  }

 private:
  fake_zuna::FakeZuna service_;
};

const StartedProgram started_programs[] = {
    // The new program of a restart, here swapped in as an update would be.
    {"Restart",
     [](StartedProgramTest& test) {
       const auto program = test.installed_copy();
       test.start_with_stand_in(program);
       test.write_stand_in(program);
       test.request_restart();
       return program;
     },
     false},
    // xdg-open, started by the opener for an address of the page.
    {"OpenUrl",
     [](StartedProgramTest& test) {
       test.start_with_stand_in();
       test.page_->evaluate(
           "window.__ZUNA_SHELL__.invoke('plugin:opener|open_url', {url: 'https://example.test/opener'}); true");
       return test.stand_in();
     },
     true},
    // The default handler of an address that the page opens in a new window.
    {"NewWindow",
     [](StartedProgramTest& test) {
       test.start_with_stand_in();
       test.page_->evaluate("window.open('https://example.test/new-window', '_blank', 'noopener'); true");
       return test.stand_in();
     },
     true},
};

// Whatever the application holds open (the web engine's and the desktop's
// connections, the service client's) stays with it, and the signals that it
// blocks for its web engine are given back. A browser that it opens is not
// ended with it: Ctrl-C in the terminal that started the application, or
// the end of its session, reaches the application's process group and
// session (here those that it leads), and the browser is in neither.
TEST_P(StartedProgramTest, GetsOnlyTheStandardDescriptorsTheTerminationSignalsUnblockedAndItsOwnSession) {
  const auto program = GetParam().start(*this);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(record_path()); })) << "the program was not started";
  const std::string mask = blocked_signals();
  ASSERT_FALSE(mask.empty());
  EXPECT_FALSE(blocks_a_termination_signal(mask)) << "blocked signals: " << mask;
  EXPECT_EQ(inherited_descriptors(program), std::vector<std::string>{});
  // The application leads its process group and its session.
  const auto [group, session] = group_and_session();
  ASSERT_NE(session, 0) << "the program noted no session";
  if (GetParam().own_session) {
    EXPECT_NE(group, pid_) << "the program is in the application's process group";
    EXPECT_NE(session, pid_) << "the program is in the application's session";
  } else {
    EXPECT_EQ(group, pid_);
    EXPECT_EQ(session, pid_);
  }
}

INSTANTIATE_TEST_SUITE_P(StartedPrograms, StartedProgramTest, ::testing::ValuesIn(started_programs),
                         [](const auto& info) { return std::string(info.param.name); });

// The system's URL handler, played by a stand-in for xdg-open that notes
// its process id and then does what the test asks of it.
class HandlerTest : public StandInTest {
 public:
  void TearDown() override {
    // Handlers that run until they are stopped end with the test.
    for (const pid_t pid : handlers())
      if (still_running(pid)) kill(pid, SIGKILL);
    StandInTest::TearDown();
  }

  // Starts the application with a handler that runs the shell command
  // `then` once it has noted itself. Update checks go through a proxy on a
  // port where nothing listens, so that they fail at once.
  void start_with_handler(const std::string& then) {
    std::filesystem::create_directories(stand_in().parent_path());
    write_script(stand_in(), "#!/bin/sh\necho $$ >> '" + handler_list().string() + "'\n" + then + "\n");
    auto settings = finding_stand_in();
    settings.insert(settings.end(), {"https_proxy=http://127.0.0.1:" + std::to_string(free_loopback_port()),
                                     "no_proxy=", "NO_PROXY="});
    start(ZUNA_TIMER_EXECUTABLE, settings);
  }

  // Has the page open `url` through the opener; its answer goes to `answer`.
  void open(const std::string& url, const std::string& answer) {
    ask("plugin:opener|open_url", "{url: " + js_string(url) + "}", answer);
  }

  // The process ids of the handlers started so far.
  std::vector<pid_t> handlers() const {
    std::ifstream list(handler_list());
    std::vector<pid_t> pids;
    for (pid_t pid = 0; list >> pid;) pids.push_back(pid);
    return pids;
  }

 private:
  std::filesystem::path handler_list() const { return data_home_ / "handlers"; }
};

// How the handler ends tells the page whether the address was opened: a
// handler that could not open it ends with a status other than 0, and the
// page then opens it itself.
struct HandlerEnd {
  const char* name;
  const char* then;
  const char* answer;
};

void PrintTo(const HandlerEnd& end, std::ostream* out) { *out << end.name; }

class HandlerEndTest : public HandlerTest, public ::testing::WithParamInterface<HandlerEnd> {};

const HandlerEnd handler_ends[] = {
    {"Opened", "exit 0", "resolved"},
    {"CouldNotOpen", "exit 4", "refused: the system could not open the URL"},
};

TEST_P(HandlerEndTest, ReachesThePage) {
  start_with_handler(GetParam().then);
  open("https://example.test/time-entries", "openAnswer");
  EXPECT_EQ(answer_to("openAnswer"), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(HandlerEnds, HandlerEndTest, ::testing::ValuesIn(handler_ends),
                         [](const auto& info) { return std::string(info.param.name); });

// Where xdg-open does not know the desktop, it runs a browser that was not
// running yet in the foreground, and ends only when the user closes it,
// hours later perhaps. Handlers that run on like that (until the test stops
// them) hold up neither the page's other operations that wait, such as the
// update check, nor the end of the application or its restart, and they
// run on after it.
struct EndWithHandlersRunning {
  const char* name;
  std::function<void(HandlerTest&)> end;
  bool starts_anew;
};

void PrintTo(const EndWithHandlersRunning& end, std::ostream* out) { *out << end.name; }

class RunningHandlersTest : public HandlerTest, public ::testing::WithParamInterface<EndWithHandlersRunning> {};

const EndWithHandlersRunning ends_with_handlers_running[] = {
    {"TrayQuit", [](HandlerTest& test) { test.pick_quit(); }, false},
    {"Sigterm", [](HandlerTest& test) { kill(test.pid_, SIGTERM); }, false},
    {"Restart", [](HandlerTest& test) { test.request_restart(); }, true},
};

TEST_P(RunningHandlersTest, HoldUpNeitherOtherOperationsNorTheEndAndRunOnAfterIt) {
  start_with_handler("exec sleep infinity");
  // More than one at a time.
  open("https://example.test/first", "firstAnswer");
  open("https://example.test/second", "secondAnswer");
  ASSERT_TRUE(wait_until([&] { return handlers().size() == 2; })) << "the handlers were not started";

  ask("plugin:updater|check", "{}", "checkAnswer");
  EXPECT_TRUE(answer_to("checkAnswer").has_value()) << "the update check got no answer while the handlers ran";

  const std::size_t icons_before = watcher_.items.size();
  GetParam().end(*this);
  if (GetParam().starts_anew) {
    ASSERT_TRUE(wait_until([&] { return watcher_.items.size() > icons_before || exited(); }))
        << "the program did not start anew";
    ASSERT_FALSE(exited());
  } else {
    ASSERT_TRUE(wait_until([&] { return exited(); })) << "the application did not end";
    ASSERT_TRUE(WIFEXITED(*exit_status_)) << "ended by signal " << WTERMSIG(*exit_status_);
    EXPECT_EQ(WEXITSTATUS(*exit_status_), 0);
  }
  for (const pid_t pid : handlers()) EXPECT_TRUE(still_running(pid)) << "handler " << pid;
}

INSTANTIATE_TEST_SUITE_P(EndsWithHandlersRunning, RunningHandlersTest, ::testing::ValuesIn(ends_with_handlers_running),
                         [](const auto& info) { return std::string(info.param.name); });

// A request to end that comes while a start waits for another instance,
// before it has anything to keep: it ends that start at once, by its
// signal. ("At once" is given far less time here than either wait would
// last: the answer of a stopped instance, 25 s, or an end stopped for good.)
constexpr int ends_at_once_ms = 5000;

class WaitingStartTest;

struct WaitingStart {
  const char* name;
  // Brings a second start to its wait, and gives it.
  std::function<pid_t(WaitingStartTest&)> bring_to_wait;
  int request;
};

void PrintTo(const WaitingStart& start, std::ostream* out) { *out << start.name; }

class WaitingStartTest : public Lifecycle, public ::testing::WithParamInterface<WaitingStart> {
 public:
  void TearDown() override {
    stopped_.reset();
    Lifecycle::TearDown();
  }

  std::filesystem::path output() const { return data_home_ / "second-start.log"; }

  // Waiting for the one instance of the session, stopped, to answer.
  pid_t waiting_for_an_answer() {
    stopped_.emplace(std::vector<pid_t>{pid_});
    const pid_t second = launch_another({}, output());
    EXPECT_TRUE(wait_until([&] { return on_the_bus(bus_, second); })) << "the second start never asked";
    return second;
  }

  // Waiting for an instance that quits, with its web engine stopped, to
  // finish writing the page's storage.
  pid_t waiting_for_the_storage() {
    const std::string first_item = watcher_.items.back();
    stopped_.emplace(web_engine_processes_of(pid_));
    pick_quit();
    EXPECT_TRUE(wait_until([&] { return !process_on_bus(bus_, first_item); })) << "the quit did not begin";
    const pid_t second = launch_another({}, output());
    EXPECT_TRUE(wait_until([&] { return said(output()).find(waits_for_the_ending_instance) != std::string::npos; }))
        << "the second start did not wait for the storage: " << said(output());
    return second;
  }

  std::optional<StoppedProcesses> stopped_;
};

const WaitingStart waiting_starts[] = {
    {"ForAnAnswerSigterm", [](WaitingStartTest& test) { return test.waiting_for_an_answer(); }, SIGTERM},
    {"ForAnAnswerSigint", [](WaitingStartTest& test) { return test.waiting_for_an_answer(); }, SIGINT},
    {"ForAnAnswerSighup", [](WaitingStartTest& test) { return test.waiting_for_an_answer(); }, SIGHUP},
    {"ForTheStorageSigterm", [](WaitingStartTest& test) { return test.waiting_for_the_storage(); }, SIGTERM},
};

TEST_P(WaitingStartTest, EndsAtOnceOnARequestToEnd) {
  start();
  const pid_t second = GetParam().bring_to_wait(*this);
  if (HasFailure()) return;
  kill(second, GetParam().request);
  const auto status = end_of(second, ends_at_once_ms);
  ASSERT_TRUE(status.has_value()) << "the waiting start did not end at once: " << said(output());
  ASSERT_TRUE(WIFSIGNALED(*status)) << "ended with status " << WEXITSTATUS(*status) << ": " << said(output());
  EXPECT_EQ(WTERMSIG(*status), GetParam().request);
}

INSTANTIATE_TEST_SUITE_P(WaitingStarts, WaitingStartTest, ::testing::ValuesIn(waiting_starts),
                         [](const auto& info) { return std::string(info.param.name); });

// Two sessions of one user (a remote desktop beside the local one, a second
// seat): each has a session bus of its own, where its one instance holds
// the name, and both share the storage folder. A start in the other
// session while an instance runs must not become a second instance on that
// storage: it says which process has it and ends before it shows anything.
TEST_F(Lifecycle, AStartInAnotherSessionOfTheUserEndsWith101AndNamesTheRunningInstance) {
  start();
  PrivateBus other_session;
  ASSERT_FALSE(other_session.address().empty()) << "dbus-daemon did not start";
  GDBusConnection* other_bus = other_session.connect();
  ASSERT_NE(other_bus, nullptr);
  Watcher other_tray;
  other_tray.start(other_bus);
  ASSERT_TRUE(wait_until([&] { return other_tray.owned; }));

  const auto output = data_home_ / "other-session.log";
  const pid_t second = launch_another({"DBUS_SESSION_BUS_ADDRESS=" + other_session.address()}, output);
  const auto status = end_of(second);
  ASSERT_TRUE(status.has_value()) << "the start in the other session did not end: " << said(output);
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 101) << said(output);
  EXPECT_NE(said(output).find("process " + std::to_string(pid_) + ")"), std::string::npos) << said(output);
  EXPECT_EQ(said(output).find(waits_for_the_ending_instance), std::string::npos) << said(output);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(other_tray.items, std::vector<std::string>{}) << "the start in the other session showed a tray icon";

  EXPECT_FALSE(exited()) << "the running instance ended";
  EXPECT_TRUE(tray_icon_answers());
  EXPECT_EQ(page_->evaluate("1 + 1"), 2) << "the page runs on";
  other_tray.stop();
  g_object_unref(other_bus);
}

// Started where the session has no bus to find (no DBUS_SESSION_BUS_ADDRESS
// and no bus in $XDG_RUNTIME_DIR: startx, ssh -X, some display managers),
// the start has GLib launch one through dbus-launch, which starts services
// of its own. Each of those processes must end on SIGTERM, as at the end of
// the session: none keeps the termination signals blocked, as the
// application's web engine does.
TEST_F(Lifecycle, WithoutASessionBusWhatTheStartLaunchesEndsOnSigterm) {
  catch_orphans();
  const auto runtime = data_home_ / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  launch_app(ZUNA_TIMER_EXECUTABLE, {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + runtime.string()});
  wait_for_page();
  const auto engine = web_engine_processes_of(pid_);
  ASSERT_FALSE(engine.empty());
  const auto host = process_stat("/proc/" + std::to_string(pid_));
  ASSERT_TRUE(host);

  // Every process that the start caused, but the application, its web
  // engine and what the engine starts, and a child of the application's
  // that is about to become a web engine process: its name.
  const auto launched = [&] {
    std::vector<pid_t> left_out = engine;
    left_out.push_back(pid_);
    for (const pid_t engine_pid : engine)
      for (const pid_t below : descendants_of(engine_pid)) left_out.push_back(below);
    std::vector<std::pair<pid_t, std::string>> found;
    for (const pid_t pid : descendants_of(getpid())) {
      const auto stat = process_stat("/proc/" + std::to_string(pid));
      if (!stat || !still_running(pid) || std::count(left_out.begin(), left_out.end(), pid)) continue;
      if (stat->parent == pid_ && stat->name == host->name) continue;
      found.emplace_back(pid, stat->name);
    }
    return found;
  };
  const auto has_a_bus = [&] {
    const auto now = launched();
    return std::any_of(now.begin(), now.end(), [](const auto& process) { return process.second == "(dbus-daemon)"; });
  };
  ASSERT_TRUE(wait_until(has_a_bus)) << "no session bus was launched";

  // What each had blocked when the test first saw it; SIGTERM to each, until
  // none is left (a bus that ends ends what it started).
  std::map<pid_t, std::string> blocked;
  const bool all_ended = wait_until([&] {
    const auto running = launched();
    for (const auto& [pid, name] : running) {
      if (!blocked.contains(pid)) blocked[pid] = name + " " + blocked_signals_of(pid);
      kill(pid, SIGTERM);
    }
    return running.empty();
  });
  for (const auto& [pid, seen] : blocked) {
    const std::string mask = seen.substr(seen.rfind(' ') + 1);
    if (mask.empty() || blocks_every_signal(mask)) continue;
    EXPECT_FALSE(blocks_a_termination_signal(mask)) << "process " << pid << " " << seen;
  }
  std::string left;
  for (const auto& [pid, name] : launched()) left += " " + std::to_string(pid) + " " + name;
  EXPECT_TRUE(all_ended) << "still running after SIGTERM:" << left;
}

}  // namespace
