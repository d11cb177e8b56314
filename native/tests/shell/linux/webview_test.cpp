// The GTK window and WebKit view of the Linux layer under the test display:
// the page and its script come from the asset table through the page scheme,
// and WebKit enforces the policy header that the serving rules add.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "../asset_streams.hpp"
#include "shell/app.hpp"
#include "shell/linux/platform.hpp"

namespace {

using shell::testing::compress;
using shell::testing::sha256_source;

using namespace std::chrono_literals;

// The loaded script reports that it ran and any policy violation; the inline
// script, which no hash allows, must never run.
constexpr std::string_view page =
    "<!doctype html><html><head><script src=\"/app.js\"></script>"
    "<script>fetch('/inline-ran')</script></head><body></body></html>";
constexpr std::string_view script =
    "document.addEventListener('securitypolicyviolation', e => fetch('/violation/' + e.violatedDirective));"
    "fetch('/script-ran');";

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

class GtkWebView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under scripts/with-test-services)";
    ASSERT_GE(sodium_init(), 0);
    auto platform = shell::linux_desktop::make_platform("app.zunaworks.timer.test");
    if (!platform) GTEST_SKIP() << platform.error().message;
    auto recording = std::make_unique<RecordingPlatform>(std::move(platform).value());
    recorder_ = recording.get();

    index_stream_ = compress(page);
    script_stream_ = compress(script);
    files_ = {{{"/app.js", script_stream_}, {"/index.html", index_stream_}}};
    hash_ = sha256_source(script);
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

  // Runs the loop until `done` holds on the main thread, or 20 seconds pass.
  // Checks still queued when the loop ends may run in a later loop; they
  // share only `stopped` and find it set.
  void run_until(std::function<bool()> done) {
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    shell::App* app = app_.get();
    std::thread poller([stopped, app, done] {
      const auto end = std::chrono::steady_clock::now() + 20s;
      while (!*stopped) {
        std::this_thread::sleep_for(50ms);
        const bool late = std::chrono::steady_clock::now() > end;
        app->run_on_main_thread([stopped, app, done, late] {
          if (!*stopped && (late || done())) {
            *stopped = true;
            app->exit(0);
          }
        });
      }
    });
    app_->run();
    *stopped = true;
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
  run_until([&] { return recorder_->saw("/script-ran") && recorder_->saw("/violation/script-src-elem"); });
  EXPECT_TRUE(recorder_->saw("/index.html"));
  EXPECT_TRUE(recorder_->saw("/app.js"));
  EXPECT_TRUE(recorder_->saw("/script-ran")) << "the table's script did not run";
  EXPECT_TRUE(recorder_->saw("/violation/script-src-elem")) << "the inline script was not refused";
  EXPECT_FALSE(recorder_->saw("/inline-ran"));
  for (const Seen& s : recorder_->seen()) {
    if (s.url != "zuna://localhost/index.html") continue;
    const shell::Headers expected_policy{
        {"Content-Security-Policy", "default-src 'self'; connect-src 'self' ipc:; script-src 'self' " + hash_}};
    EXPECT_NE(std::find(s.headers.begin(), s.headers.end(), expected_policy[0]), s.headers.end());
  }
}

TEST_F(GtkWebView, ANonResizableWindowTakesTheSizeItIsGiven) {
  shell::Window* window = nullptr;
  run_until([&] {
    window = app_->window("main");
    return window != nullptr;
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

}  // namespace
