#include "shell/linux/platform.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "shell/linux/gobject_ptr.hpp"
#include "shell/linux/gtk_window.hpp"
#include "shell/linux/pending_startup.hpp"
#include "shell/linux/sni_tray.hpp"
#include "shell/linux/termination_requests.hpp"

namespace shell::linux_desktop {
namespace {

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup_headers) return headers;
  soup_message_headers_foreach(
      soup_headers,
      [](const char* name, const char* value, gpointer out) {
        static_cast<Headers*>(out)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

std::string request_body(WebKitURISchemeRequest* request) {
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  char chunk[16384];
  gssize read = 0;
  while ((read = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr)) > 0)
    body.append(chunk, static_cast<std::size_t>(read));
  return body;
}

void finish(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The response takes over the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A process as /proc/PID/stat describes it: its name in parentheses, its
// state and its parent.
struct ProcessStatus {
  std::string name;
  char state = 0;
  pid_t parent = 0;
};

std::optional<ProcessStatus> process_status(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  pid_t read_pid = 0;
  ProcessStatus status;
  // The web engine's process names hold no blank, so the name is one word.
  if (!(stat >> read_pid >> status.name >> status.state >> status.parent)) return std::nullopt;
  return status;
}

// The web engine's own processes that this process started (the network,
// web and GPU processes; they name themselves "WebKit...").
std::vector<pid_t> web_engine_processes() {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const auto status = process_status(pid);
    if (status && status->parent == getpid() && status->name.starts_with("(WebKit")) found.push_back(pid);
  }
  return found;
}

bool has_ended(pid_t pid) {
  const auto status = process_status(pid);
  return !status || status->state == 'Z' || status->state == 'X';
}

// Runs the main loop's pending work until every one of `processes` has
// ended, or the time is up.
void wait_for_end_of(const std::vector<pid_t>& processes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto all_ended = [&] {
    for (pid_t pid : processes)
      if (!has_ended(pid)) return false;
    return true;
  };
  while (!all_ended() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

// How long the end of the process waits for the web engine to close its
// storage; it takes some tens of milliseconds.
constexpr std::chrono::seconds web_engine_shutdown_limit{5};

struct QueuedTask {
  std::function<void()> task;
  std::shared_ptr<std::atomic<bool>> serving;
};

class GtkPlatform : public Platform {
 public:
  GtkPlatform(std::string application_id, TerminationRequests* termination_requests)
      : application_id_(std::move(application_id)), termination_requests_(termination_requests) {
    watch_session_bus();
  }

  ~GtkPlatform() override {
    if (session_bus_) g_signal_handlers_disconnect_by_data(session_bus_.get(), this);
    // Windows and trays belong to the application and are gone by now. The
    // page's local storage lives in the web engine's network process, which
    // writes it to disk in batches: without its web context it closes its
    // storage and ends. Waiting for that means that nothing the page stored
    // is still on its way when this process ends, or when a restart's new
    // process reads it.
    *serving_ = false;
    const auto engine = web_engine_processes();
    context_.reset();
    wait_for_end_of(engine, web_engine_shutdown_limit);
    if (termination_requests_) termination_requests_->end_in_order_with(nullptr);
  }

  void register_uri_scheme(const std::string& scheme, SchemeHandler handler) override {
    auto& stored = schemes_[scheme];
    stored = std::make_unique<SchemeHandler>(std::move(handler));
    if (context_) register_scheme_with_context(scheme, *stored);
  }

  void add_document_start_script(const std::string& script) override { scripts_.push_back(script); }

  void set_default_window_icon(const Image& icon) override {
    if (icon.rgba.empty()) return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
        static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf.get());
  }

  Outcome<std::unique_ptr<Window>> create_window(const WindowConfig& config, const std::string& start_url) override {
    return std::unique_ptr<Window>(
        std::make_unique<GtkShellWindow>(config, web_context(), scripts_, start_url, startup_));
  }

  Outcome<std::unique_ptr<Tray>> create_tray(App& app, TrayConfig config) override {
    // Trays go before the platform.
    return make_sni_tray(app, std::move(config),
                         [this](std::function<void()> task) { run_on_main_thread(std::move(task)); }, startup_);
  }

  int run(std::function<void()> on_ready) override {
    // Until exit(): the loop may run again after an earlier exit.
    *serving_ = true;
    run_on_main_thread(std::move(on_ready));
    // A request to end from the session or the terminal is a quit, with
    // the same orderly end.
    if (termination_requests_) termination_requests_->end_in_order_with([this] { end_in_order(); });
    gtk_main();
    return exit_code_;
  }

  void exit(int code) override {
    exit_code_ = code;
    // The end begins: what is queued for the loop from here on (a tray pick
    // right behind "quit", a command's reply) is for an application that is
    // about to go, and is dropped.
    *serving_ = false;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void run_on_main_thread(std::function<void()> task) override {
    // A task still queued when the end has begun (such as the reply of a
    // command that was in flight) is dropped: what it would act on goes,
    // while the end waits for the web engine on this loop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          const auto& queued = *static_cast<QueuedTask*>(data);
          if (*queued.serving) queued.task();
          return G_SOURCE_REMOVE;
        },
        new QueuedTask{std::move(task), serving_},
        [](gpointer data) { delete static_cast<QueuedTask*>(data); });
  }

 private:
  void end_in_order() {
    run_on_main_thread([this] { exit(0); });
  }

  // Without the session bus the application has no tray icon and cannot be
  // asked to quit: losing it is a request to end. (GLib's own way, a
  // SIGTERM raised on the main thread, would stay pending there, where the
  // termination signals are blocked.)
  void watch_session_bus() {
    session_bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!session_bus_) return;
    g_dbus_connection_set_exit_on_close(session_bus_.get(), FALSE);
    g_signal_connect(session_bus_.get(), "closed",
                     G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                       static_cast<GtkPlatform*>(self)->end_in_order();
                     }),
                     this);
  }

  // Made with the first window: until then the tray icon has the process to
  // itself at start-up.
  WebKitWebContext* web_context() {
    if (context_) return context_.get();
    const std::string data_dir = storage_folder(application_id_);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), application_id_.c_str(), nullptr);
    // The page keeps its offline queue in local storage: it must outlive
    // the process, so the data manager gets a directory of its own.
    auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir, nullptr));
    g_free(cache_dir);
    context_ = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // One local document, served from memory: no cache of other pages or
    // resources is worth keeping.
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    for (const auto& [scheme, handler] : schemes_) register_scheme_with_context(scheme, *handler);
    return context_.get();
  }

  void register_scheme_with_context(const std::string& scheme, SchemeHandler& handler) {
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), on_scheme_request, &handler, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& handler = *static_cast<SchemeHandler*>(data);
    GtkShellWebView* webview = GtkShellWebView::of(webkit_uri_scheme_request_get_web_view(request));
    if (!webview) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not a window of this application");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SchemeRequest shell_request{webkit_uri_scheme_request_get_uri(request), method ? method : "GET",
                                request_headers(request), request_body(request)};
    // The responder keeps the request alive until it answers.
    auto kept = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(GObjectPtr<WebKitURISchemeRequest>::ref(request));
    handler(*webview, std::move(shell_request), [kept](SchemeResponse answer) { finish(kept->get(), answer); });
  }

  std::string application_id_;
  GObjectPtr<WebKitWebContext> context_;
  std::map<std::string, std::unique_ptr<SchemeHandler>> schemes_;
  std::vector<std::string> scripts_;
  // Between the tray, where a host's startup id arrives, and the window
  // that the click shows.
  PendingStartup startup_;
  // Quits from the loop's start until the end has waited for the web
  // engine: a second request to end cuts that wait short.
  TerminationRequests* termination_requests_;
  // The connection that GLib shares in the process, watched for its loss.
  GObjectPtr<GDBusConnection> session_bus_;
  // Shared with the queued tasks, which may outlive the platform.
  std::shared_ptr<std::atomic<bool>> serving_ = std::make_shared<std::atomic<bool>>(true);
  int exit_code_ = 0;
};

}  // namespace

std::string storage_folder(const std::string& application_id) {
  gchar* folder = g_build_filename(g_get_user_data_dir(), application_id.c_str(), nullptr);
  std::string result = folder;
  g_free(folder);
  return result;
}

Outcome<std::unique_ptr<Platform>> make_platform(const std::string& application_id,
                                                 TerminationRequests* termination_requests) {
  // Placing the popover under the icon, keeping it above and out of the task
  // bar need X11: inside a Wayland session that is XWayland's display.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  return std::unique_ptr<Platform>(std::make_unique<GtkPlatform>(application_id, termination_requests));
}

}  // namespace shell::linux_desktop
