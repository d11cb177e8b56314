// The GTK window and WebKit view of the Linux layer under the test display:
// the page and its script come from the asset table through the page scheme,
// and WebKit enforces the policy header that the serving rules add.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "../asset_streams.hpp"
#include "shell/app.hpp"
#include "shell/linux/platform.hpp"

// Xlib last: its macros take some of GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using shell::testing::compress;
using shell::testing::sha256_source;

using namespace std::chrono_literals;

// The loaded script reports that it ran, whether local storage works (the
// page keeps its state there) and any policy violation; the inline script,
// which no hash allows, must never run.
constexpr std::string_view page =
    "<!doctype html><html><head><script src=\"/app.js\"></script>"
    "<script>fetch('/inline-ran')</script></head><body></body></html>";
constexpr std::string_view script =
    "document.addEventListener('securitypolicyviolation', e => fetch('/violation/' + e.violatedDirective));"
    "fetch('/script-ran');"
    "try { localStorage.setItem('k', 'v'); fetch('/storage-' + localStorage.getItem('k')); }"
    "catch (e) { fetch('/storage-error-' + e.name); }";

struct Seen {
  std::string url;
  int status;
  shell::Headers headers;
};

// The real platform, with every answer of the page scheme noted.
class RecordingPlatform : public shell::Platform {
 public:
  explicit RecordingPlatform(std::unique_ptr<shell::Platform> inner) : inner_(std::move(inner)) {}

  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool saw(std::string_view path) {
    for (const Seen& s : seen())
      if (s.url == "zuna://localhost" + std::string(path)) return true;
    return false;
  }

  void register_uri_scheme(const std::string& scheme, shell::SchemeHandler handler) override {
    inner_->register_uri_scheme(scheme, [this, handler](shell::WebView& view, shell::SchemeRequest request,
                                                        shell::SchemeResponder respond) {
      const std::string url = request.url;
      handler(view, std::move(request), [this, url, respond](shell::SchemeResponse response) {
        {
          std::lock_guard lock(mutex_);
          seen_.push_back({url, response.status, response.headers});
        }
        respond(std::move(response));
      });
    });
  }
  void add_document_start_script(const std::string& s) override { inner_->add_document_start_script(s); }
  void set_default_window_icon(const shell::Image& icon) override { inner_->set_default_window_icon(icon); }
  shell::Outcome<std::unique_ptr<shell::Window>> create_window(const shell::WindowConfig& config,
                                                              const std::string& url) override {
    return inner_->create_window(config, url);
  }
  shell::Outcome<std::unique_ptr<shell::Tray>> create_tray(shell::App& app, shell::TrayConfig config) override {
    return inner_->create_tray(app, std::move(config));
  }
  int run(std::function<void()> on_ready) override { return inner_->run(std::move(on_ready)); }
  void exit(int code) override { inner_->exit(code); }
  void run_on_main_thread(std::function<void()> task) override { inner_->run_on_main_thread(std::move(task)); }

 private:
  std::unique_ptr<shell::Platform> inner_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// A home of the test's own whose default handler for web, mail, telephone,
// file and FTP addresses notes each address it is given, one a line.
class StandInBrowser {
 public:
  StandInBrowser() {
    char pattern[] = "/tmp/zuna-browser-XXXXXX";
    dir_ = mkdtemp(pattern);
    const auto apps = dir_ / "data" / "applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(dir_ / "config");
    const auto opener = dir_ / "open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_file().string() << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    std::ofstream(apps / "zuna-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" << opener.string() << " %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;"
           "x-scheme-handler/ftp;x-scheme-handler/file;text/plain;\n";
    std::ofstream mimeapps(dir_ / "config" / "mimeapps.list");
    mimeapps << "[Default Applications]\n";
    for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                             "x-scheme-handler/tel", "x-scheme-handler/ftp", "x-scheme-handler/file", "text/plain"})
      mimeapps << type << "=zuna-test-browser.desktop\n";
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  ~StandInBrowser() { std::filesystem::remove_all(dir_); }

  std::filesystem::path opened_file() const { return dir_ / "opened"; }
  std::vector<std::string> opened() const {
    std::ifstream in(opened_file());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path dir_;
};

// GLib reads the user's folders once per process: every test of this
// program shares one stand-in home.
StandInBrowser& stand_in_browser() {
  static StandInBrowser browser;
  return browser;
}

class GtkWebView : public ::testing::Test {
 protected:
  // The script that the page loads.
  virtual std::string page_script() const { return std::string(script); }

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under scripts/with-test-services)";
    stand_in_browser();
    ASSERT_GE(sodium_init(), 0);
    // The accessibility bridge stays off: it leaks when the test session's
    // accessibility bus is slow to start, and nothing here needs it.
    setenv("NO_AT_BRIDGE", "1", 1);
    auto platform = shell::linux_desktop::make_platform("app.zunaworks.timer.test");
    if (!platform) GTEST_SKIP() << platform.error().message;
    auto recording = std::make_unique<RecordingPlatform>(std::move(platform).value());
    recorder_ = recording.get();

    index_stream_ = compress(page);
    const std::string loaded_script = page_script();
    script_stream_ = compress(loaded_script);
    files_ = {{{"/app.js", script_stream_}, {"/index.html", index_stream_}}};
    hash_ = sha256_source(loaded_script);
    hashes_ = {hash_};

    shell::Context context;
    shell::WindowConfig window;
    window.title = "web view test";
    window.width = 360;
    window.height = 480;
    window.resizable = false;
    window.visible = false;
    window.transparent = true;
    window.decorations = false;
    context.config.windows = {window};
    context.config.content_security_policy = "default-src 'self'; connect-src 'self' ipc:";
    context.assets = shell::AssetTable{files_, hashes_, {}};
    auto built = shell::Builder{}.build(std::move(context), std::move(recording));
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
  }

  // Runs the loop until `done` holds on the main thread, or 30 seconds pass
  // (as long as a step of the app tests waits on a loaded machine),
  // then a little longer, so that the view is not torn down in the middle of
  // the page's work. Checks still queued when the loop ends may run in a
  // later loop; they share only `state` and find it stopped.
  void run_until(std::function<bool()> done) {
    struct State {
      std::atomic<bool> reached{false};
      std::atomic<bool> stopped{false};
    };
    auto state = std::make_shared<State>();
    shell::App* app = app_.get();
    std::thread poller([state, app, done] {
      const auto end = std::chrono::steady_clock::now() + 30s;
      while (!state->reached && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
        app->run_on_main_thread([state, done] {
          if (!state->stopped && !state->reached && done()) state->reached = true;
        });
      }
      std::this_thread::sleep_for(300ms);
      app->run_on_main_thread([state, app] {
        if (!state->stopped.exchange(true)) app->exit(0);
      });
    });
    app_->run();
    state->stopped = true;
    poller.join();
  }

  RecordingPlatform* recorder_ = nullptr;
  std::vector<std::uint8_t> index_stream_;
  std::vector<std::uint8_t> script_stream_;
  std::array<shell::AssetFile, 2> files_;
  std::string hash_;
  std::array<std::string_view, 1> hashes_;
  std::unique_ptr<shell::App> app_;
};

TEST_F(GtkWebView, ServesThePageFromTheTableUnderItsPolicy) {
  run_until([&] {
    return recorder_->saw("/script-ran") && recorder_->saw("/violation/script-src-elem") &&
           (recorder_->saw("/storage-v") || recorder_->saw("/storage-error-SecurityError"));
  });
  EXPECT_TRUE(recorder_->saw("/index.html"));
  EXPECT_TRUE(recorder_->saw("/app.js"));
  EXPECT_TRUE(recorder_->saw("/script-ran")) << "the table's script did not run";
  EXPECT_TRUE(recorder_->saw("/violation/script-src-elem")) << "the inline script was not refused";
  EXPECT_FALSE(recorder_->saw("/inline-ran"));
  EXPECT_TRUE(recorder_->saw("/storage-v")) << "the page's local storage does not work under its scheme";
  for (const Seen& s : recorder_->seen()) {
    if (s.url != "zuna://localhost/index.html") continue;
    const shell::Headers expected_policy{
        {"Content-Security-Policy", "default-src 'self'; connect-src 'self' ipc:; script-src 'self' " + hash_}};
    EXPECT_NE(std::find(s.headers.begin(), s.headers.end(), expected_policy[0]), s.headers.end());
  }
}

TEST_F(GtkWebView, ANonResizableWindowTakesTheSizeItIsGiven) {
  shell::Window* window = nullptr;
  // Once the page has loaded: a view with content asks GTK for a size of its
  // own, which the window's size must not follow.
  run_until([&] {
    window = app_->window("main");
    return window != nullptr && recorder_->saw("/script-ran");
  });
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->outer_size().value(), (shell::Size{360, 480}));
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(window->set_size({360, 200}));
  run_until([&] { return window->outer_size().value() == shell::Size{360, 200}; });
  EXPECT_EQ(window->outer_size().value(), (shell::Size{360, 200}));
  ASSERT_TRUE(window->set_size({360, 700}));
  run_until([&] { return window->outer_size().value() == shell::Size{360, 700}; });
  EXPECT_EQ(window->outer_size().value(), (shell::Size{360, 700}));
}

// X reports the focus changes of a show and a hide after them, when the
// program may already have shown the window again (a click on the tray icon
// right after Escape): those belong to the hide and do not blur the window
// shown anew.
TEST_F(GtkWebView, AWindowShownRightAfterAHideIsNotBlurredByTheHidesFocusLoss) {
  shell::Window* window = nullptr;
  run_until([&] { return (window = app_->window("main")) != nullptr; });
  ASSERT_NE(window, nullptr);
  std::vector<shell::WindowEvent> events;
  window->on_event([&](shell::WindowEvent event) { events.push_back(event); });
  const auto count = [&](shell::WindowEvent kind) { return std::count(events.begin(), events.end(), kind); };
  const auto show = [&] { return window->show() && window->set_focus(); };

  struct Case {
    const char* name;
    bool focused_before_the_hide;  // whether the loop reports the first focus before the hide
  };
  for (const Case& c : {Case{"after the focus came", true}, Case{"before the focus came", false}}) {
    SCOPED_TRACE(c.name);
    events.clear();
    ASSERT_TRUE(show());
    if (c.focused_before_the_hide) {
      run_until([&] { return count(shell::WindowEvent::focused) == 1; });
      ASSERT_EQ(count(shell::WindowEvent::focused), 1) << "the shown window never took the focus";
    }
    // Hidden and shown again within one turn of the loop.
    ASSERT_TRUE(window->hide());
    ASSERT_TRUE(show());
    run_until([&] { return count(shell::WindowEvent::focused) == 2; });
    EXPECT_EQ(count(shell::WindowEvent::focused), 2) << "the window shown again never took the focus";
    EXPECT_EQ(count(shell::WindowEvent::blurred), 0) << "the hide's focus loss blurred the window shown again";
    ASSERT_TRUE(window->hide());
  }
}

// A panel as a window of the test's own, shown with a strip of an edge
// reserved (_NET_WM_STRUT_PARTIAL); no window manager takes it into the
// screen's work area here, as none does on a monitor but the primary.
class StandInPanel {
 public:
  StandInPanel(::Display* x, const std::array<long, 12>& strut) : x_(x) {
    window_ = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    XChangeProperty(x, window_, XInternAtom(x, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut.data()), static_cast<int>(strut.size()));
    XMapWindow(x, window_);
    XSync(x, False);
  }
  ~StandInPanel() {
    XDestroyWindow(x_, window_);
    XSync(x_, False);
  }
  StandInPanel(const StandInPanel&) = delete;
  StandInPanel& operator=(const StandInPanel&) = delete;

 private:
  ::Display* x_;
  ::Window window_;
};

TEST_F(GtkWebView, TheWorkAreaLeavesOutThePanelsThatReserveItsEdges) {
  shell::Window* window = nullptr;
  run_until([&] { return (window = app_->window("main")) != nullptr; });
  ASSERT_NE(window, nullptr);
  ::Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const int width = DisplayWidth(x, DefaultScreen(x));
  const int height = DisplayHeight(x, DefaultScreen(x));
  {
    // A top panel over the whole width, a bottom one over its left half.
    const StandInPanel top_panel(x, {0, 0, 30, 0, 0, 0, 0, 0, 0, width - 1, 0, 0});
    const StandInPanel bottom_panel(x, {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, width / 2 - 1});
    const auto monitors = window->available_monitors();
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors.value().empty());
    const shell::Monitor& monitor = monitors.value().front();
    EXPECT_EQ(monitor.frame, (shell::Rect{{0, 0}, {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}}));
    EXPECT_EQ(monitor.work_area,
              (shell::Rect{{0, 30}, {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height - 70)}}));
  }
  XCloseDisplay(x);
}

}  // namespace

namespace {

// How the page asks for a new browsing context, the address, and whether
// the user's default handler gets it.
struct NewWindowCase {
  const char* how;  // "open": window.open; "link": a click on a link with target _blank
  const char* url;
  bool opened;
};

const NewWindowCase new_window_cases[] = {
    {"open", "https://example.test/window", true},
    {"open", "http://example.test/plain", true},
    {"open", "mailto:someone@example.test", true},
    {"open", "tel:+31201234567", true},
    {"link", "https://example.test/link", true},
    {"open", "file:///etc/hostname", false},
    {"open", "ftp://example.test/file", false},
    {"link", "file:///etc/hostname", false},
};

class GtkWebViewNewWindows : public GtkWebView {
 protected:
  // The refused requests come first: once the last allowed one has been
  // opened, any refused one would have been too.
  std::string page_script() const override {
    std::ostringstream js;
    js << "document.addEventListener('DOMContentLoaded', function () {\n";
    for (bool opened : {false, true})
      for (const NewWindowCase& c : new_window_cases) {
        if (c.opened != opened) continue;
        if (std::string(c.how) == "open")
          js << "  window.open('" << c.url << "', '_blank', 'noopener');\n";
        else
          js << "  (function () { var a = document.createElement('a'); a.href = '" << c.url
             << "'; a.target = '_blank'; document.body.appendChild(a); a.click(); })();\n";
      }
    js << "  fetch('/asked');\n});\n";
    return js.str();
  }
};

TEST_F(GtkWebViewNewWindows, NewWindowRequestsGoToTheDefaultHandlerForWebMailAndTelephoneOnly) {
  const auto opened_count = [](const std::string& url) {
    const auto lines = stand_in_browser().opened();
    return std::count(lines.begin(), lines.end(), url);
  };
  run_until([&] {
    return std::all_of(std::begin(new_window_cases), std::end(new_window_cases),
                       [&](const NewWindowCase& c) { return !c.opened || opened_count(c.url) > 0; });
  });
  for (const NewWindowCase& c : new_window_cases)
    EXPECT_EQ(opened_count(c.url), c.opened ? 1 : 0) << c.how << " " << c.url;
  // The view itself stays on its page.
  EXPECT_EQ(app_->window("main")->webview().url(), "zuna://localhost/index.html");
}

}  // namespace
