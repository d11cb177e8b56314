#include "shell/linux/gtk_window.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "shell/desktop_geometry.hpp"
#include "shell/termination_signals.hpp"

namespace shell::linux_desktop {
namespace {

constexpr const char* webview_key = "zuna-shell-webview";

// The page's popover background comes from its light or dark tokens; the
// page reports it whenever its look may have changed, and the sheet under
// the page takes its colour.
constexpr const char* page_background_channel = "zunaPageBackground";
constexpr const char* page_background_script = R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.zunaPageBackground;
  if (!channel) return;
  function report() {
    channel.postMessage(getComputedStyle(document.documentElement).getPropertyValue('--pop-bg').trim());
  }
  window.addEventListener('DOMContentLoaded', report);
  window.addEventListener('load', report);
  window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', report);
})();
)JS";

// The sheet lets a little of the desktop through where a compositor blends
// it; without one it is opaque.
constexpr double translucent_sheet_alpha = 0.92;

// A window property of 32-bit items (CARDINAL, WINDOW); empty without it.
std::vector<long> cardinals(::Display* x, ::Window window, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1024, False, type, &actual, &format, &count,
                         &remaining, &data) == Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<const long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

// The edges of the screen that shown panels reserve: the struts of the
// clients that the window manager lists, or of the screen's top-level
// windows without one.
std::vector<Strut> panel_struts(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return {};
  ::Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window root = DefaultRootWindow(x);
  gdk_x11_display_error_trap_push(display);
  std::vector<long> windows = cardinals(x, root, "_NET_CLIENT_LIST", XA_WINDOW);
  if (windows.empty()) {
    ::Window unused = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, root, &unused, &unused, &children, &count) && children) {
      windows.assign(children, children + count);
      XFree(children);
    }
  }
  std::vector<Strut> struts;
  for (const long window : windows) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable) continue;
    auto values = cardinals(x, window, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL);
    if (values.size() < 12) values = cardinals(x, window, "_NET_WM_STRUT", XA_CARDINAL);
    if (values.size() < 4) continue;
    values.resize(12, 0);
    struts.push_back(Strut{values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7],
                           values[8], values[9], values[10], values[11]});
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return struts;
}

// The whole desktop's size in physical pixels.
Size screen_size(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return Size{};
  Screen* screen = DefaultScreenOfDisplay(GDK_DISPLAY_XDISPLAY(display));
  return Size{static_cast<std::uint32_t>(WidthOfScreen(screen)), static_cast<std::uint32_t>(HeightOfScreen(screen))};
}

Monitor monitor_from(GdkMonitor* monitor) {
  GdkRectangle frame;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &frame);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // GDK measures in application pixels; the popover's placement works in
  // the desktop's physical pixels.
  const auto physical = [scale](const GdkRectangle& r) {
    return Rect{{r.x * scale, r.y * scale},
                {static_cast<std::uint32_t>(r.width * scale), static_cast<std::uint32_t>(r.height * scale)}};
  };
  // On X11 GDK knows the work area of the primary monitor only; on the
  // others the panels are known by their struts alone.
  GdkDisplay* display = gdk_monitor_get_display(monitor);
  const Rect physical_frame = physical(frame);
  const Rect work_area =
      work_area_clear_of(physical_frame, physical(work), panel_struts(display), screen_size(display));
  return Monitor{physical_frame, work_area, static_cast<double>(scale)};
}

// WebKitGTK draws the page at its zoom level times the screen's font
// resolution over the usual 96 DPI (larger text in the desktop's font
// settings, GDK_DPI_SCALE), and reports only the zoom level.
double page_zoom(WebKitWebView* view) {
  constexpr double usual_resolution = 96.0;
  const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(GTK_WIDGET(view)));
  const double text_scale = resolution > 0 ? resolution / usual_resolution : 1.0;
  return webkit_web_view_get_zoom_level(view) * text_scale;
}

bool window_manager_present(GdkScreen* screen) {
  if (!GDK_IS_X11_SCREEN(screen)) return true;
  return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
}

// Whether X gives the keyboard to `widget`'s window now: a focus loss that
// GTK reports late may have been undone since.
bool holds_input_focus(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!window || !GDK_IS_X11_DISPLAY(display)) return false;
  ::Window focus = 0;
  int revert_to = 0;
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &focus, &revert_to);
  return focus == GDK_WINDOW_XID(window);
}

void rounded_rectangle(cairo_t* cr, double width, double height, double radius) {
  using std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - radius, radius, radius, -pi / 2, 0);
  cairo_arc(cr, width - radius, height - radius, radius, 0, pi / 2);
  cairo_arc(cr, radius, height - radius, radius, pi / 2, pi);
  cairo_arc(cr, radius, radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

// The schemes that the system may open for the page: web pages, mail and
// telephone numbers; never files or programs.
bool opens_outside(const char* uri) {
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
  if (!scheme) return false;
  for (const char* allowed : {"http", "https", "mailto", "tel"})
    if (g_str_equal(scheme, allowed)) return true;
  return false;
}

// The popover has no place for another page: what the page would open in a
// new browsing context goes to the user's default handler for it. The
// handler gets the signals back that this process blocks for its web engine,
// and runs in a session of its own, which the end of this process's
// terminal or process group does not reach.
void open_outside(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!opens_outside(uri)) return;
  auto handler = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(g_uri_peek_scheme(uri)));
  GError* error = nullptr;
  GList uris{const_cast<char*>(uri), nullptr, nullptr};
  if (!G_IS_DESKTOP_APP_INFO(handler.get())) {
    g_warning("the system has no handler for an address of the page");
  } else if (!g_desktop_app_info_launch_uris_as_manager(
                 G_DESKTOP_APP_INFO(handler.get()), &uris, nullptr, G_SPAWN_SEARCH_PATH,
                 [](gpointer) {
                   unblock_termination_signals();
                   setsid();
                 }, nullptr, nullptr, nullptr, &error)) {
    g_warning("the system could not open an address for the page: %s", error->message);
    g_error_free(error);
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  open_outside(webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  open_outside(action);
  return nullptr;
}

// The view shows one small local page for as long as the application runs:
// a GPU compositing layer costs it more memory than it saves in drawing, and
// the page uses no graphics, sound, media, databases or history.
void keep_small(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  for (auto* disable :
       {webkit_settings_set_enable_webgl, webkit_settings_set_enable_webaudio, webkit_settings_set_enable_media,
        webkit_settings_set_enable_media_stream, webkit_settings_set_enable_mediasource,
        webkit_settings_set_enable_encrypted_media, webkit_settings_set_enable_webrtc,
        webkit_settings_set_enable_html5_database, webkit_settings_set_enable_page_cache})
    disable(settings, FALSE);
}

}  // namespace

GtkShellWebView::GtkShellWebView(GtkShellWindow& window, WebKitWebView* view, std::string label)
    : window_(window), view_(view), label_(std::move(label)) {
  g_object_set_data(G_OBJECT(view), webview_key, this);
}

Window& GtkShellWebView::window() { return window_; }

std::string GtkShellWebView::url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

void GtkShellWebView::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

double GtkShellWebView::zoom() const { return page_zoom(view_); }

GtkShellWebView* GtkShellWebView::of(WebKitWebView* view) {
  return static_cast<GtkShellWebView*>(g_object_get_data(G_OBJECT(view), webview_key));
}

GtkShellWindow::GtkShellWindow(const WindowConfig& config, WebKitWebContext* context,
                               const std::vector<std::string>& document_start_scripts, const std::string& start_url,
                               PendingStartup& startup)
    : startup_(startup) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, config.title.c_str());
  // GTK sizes a non-resizable window by its content's natural size and
  // ignores resize requests; the user's resizing is refused by fixed size
  // hints instead (see apply_size), so the program can still resize it.
  gtk_window_set_resizable(w, TRUE);
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_keep_above(w, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
  gtk_window_set_accept_focus(w, config.focusable);
  if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  transparent_ = config.transparent;
  if (transparent_) {
    // The visual must be chosen before the window is realised, and again
    // when a compositor comes or goes.
    choose_visual();
    g_signal_connect(gtk_widget_get_screen(window_), "composited-changed", G_CALLBACK(on_composited_changed), this);
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const auto add_script = [content](const char* script) {
    WebKitUserScript* user_script = webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  };
  for (const std::string& script : document_start_scripts) add_script(script.c_str());
  if (transparent_) {
    webkit_user_content_manager_register_script_message_handler(content, page_background_channel);
    g_signal_connect(content, (std::string("script-message-received::") + page_background_channel).c_str(),
                     G_CALLBACK(on_page_background), this);
    add_script(page_background_script);
  }
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  content_ = GObjectPtr<WebKitUserContentManager>::adopt(content);
  // The page's new-window fallback for the web application runs after an
  // answer from the host, no longer in the click; every such request ends
  // with the system's handler, never in a window of this application.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_), TRUE);
  keep_small(webkit_web_view_get_settings(view_));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  resizable_ = config.resizable;
  // The configured size is the page's, in CSS pixels: the window holds it as
  // the view draws it, from the start.
  const double zoom = page_zoom(view_);
  apply_size(config.width * zoom, config.height * zoom);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  webview_ = std::make_unique<GtkShellWebView>(*this, view_, config.label);

  for (const char* signal : {"key-press-event", "key-release-event"}) {
    g_signal_connect(view_, signal, G_CALLBACK(on_key_entering_view), this);
    g_signal_connect_after(view_, signal, G_CALLBACK(on_key_left_by_view), this);
  }
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "hide", G_CALLBACK(on_hide), this);
  g_signal_connect_after(window_, "unmap", G_CALLBACK(on_unmapped), this);
  // A new visual (see choose_visual) gives the window a new X window.
  g_signal_connect_after(window_, "realize", G_CALLBACK(on_realized), this);
  g_signal_connect(window_, "unrealize", G_CALLBACK(on_unrealizing), this);
  // Closing the popover by the desktop's means only hides it: the window
  // lives as long as the application.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  gtk_widget_realize(window_);
  if (config.visible) gtk_widget_show(window_);
  webkit_web_view_load_uri(view_, start_url.c_str());
}

GtkShellWindow::~GtkShellWindow() {
  on_unrealizing(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(window_), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  gtk_widget_destroy(window_);
}

Outcome<bool> GtkShellWindow::is_visible() { return static_cast<bool>(gtk_widget_get_visible(window_)); }

Outcome<Size> GtkShellWindow::outer_size() {
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const int scale = gtk_widget_get_scale_factor(window_);
  return Size{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

Outcome<std::vector<Monitor>> GtkShellWindow::available_monitors() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) monitors.push_back(monitor_from(m));
  return monitors;
}

Outcome<std::optional<Monitor>> GtkShellWindow::current_monitor() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return std::optional<Monitor>{};
  GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk_window);
  return m ? std::optional<Monitor>(monitor_from(m)) : std::nullopt;
}

Outcome<std::optional<Monitor>> GtkShellWindow::primary_monitor() {
  GdkMonitor* m = gdk_display_get_primary_monitor(gtk_widget_get_display(window_));
  return m ? std::optional<Monitor>(monitor_from(m)) : std::nullopt;
}

Outcome<Unit> GtkShellWindow::set_position(Position position) {
  const int scale = gtk_widget_get_scale_factor(window_);
  const int x = position.x / scale;
  const int y = position.y / scale;
  gtk_window_move(GTK_WINDOW(window_), x, y);
  // GTK applies the move of a hidden window only while showing it, and X
  // may map it at the old place first; move the native window now so that
  // it appears where it belongs.
  GdkWindow* native = gtk_widget_get_window(window_);
  if (native && !gtk_widget_get_visible(window_)) gdk_window_move(native, x, y);
  if (!placed_) {
    placed_ = true;
    apply_geometry_hints();
  }
  return Unit{};
}

Outcome<Unit> GtkShellWindow::set_size(LogicalSize size) {
  apply_size(size.width, size.height);
  return Unit{};
}

// Under XWayland, mutter holds back a window's drawing when the window is
// resized while it is mapped, until the compositor has painted it again. A
// resize between the map and the compositor's first painting of the window
// therefore holds it back for good: the window stays mapped but invisible,
// and stays so whenever it is shown again. The page reports its height as it
// renders, which may be just as the popover is shown; such a size waits
// until the compositor has drawn the window once, or until the window is
// unmapped again.
void GtkShellWindow::apply_size(double width, double height) {
  if (awaiting_first_frame_) {
    size_held_for_first_frame_ = LogicalSize{width, height};
    return;
  }
  size_held_for_first_frame_.reset();
  // X sizes are 16-bit.
  const int w = static_cast<int>(std::lround(std::clamp(width, 1.0, double{G_MAXINT16})));
  const int h = static_cast<int>(std::lround(std::clamp(height, 1.0, double{G_MAXINT16})));
  gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
  width_ = w;
  height_ = h;
  apply_geometry_hints();
  gtk_window_resize(GTK_WINDOW(window_), w, h);
}

// A window manager places a window anew each time it is mapped, unless its
// size hints say that its position was chosen (PPosition, USPosition). GTK
// sets that flag only in the hints that go with a move, and drops it with the
// next change of the hints, such as the page's next height: the popover,
// hidden and shown again, was then placed by the window manager's policy
// (xfwm4 and openbox centre it), not where the click had put it. Once the
// window has been placed, its hints always carry both flags (the user's alone
// would leave the obsolete position fields unset).
void GtkShellWindow::apply_geometry_hints() {
  GdkGeometry geometry{};
  int hints = placed_ ? GDK_HINT_POS | GDK_HINT_USER_POS : 0;
  if (!resizable_) {
    geometry.min_width = geometry.max_width = width_;
    geometry.min_height = geometry.max_height = height_;
    hints |= GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

Outcome<Unit> GtkShellWindow::show() {
  // A host's startup sequence for the click that shows the window: GTK puts
  // its id on the window (_NET_STARTUP_ID), for the window manager to match
  // the window with the sequence and the click's time, and ends the
  // sequence as it maps the window. A window already shown leaves it to the
  // tray, which ends it once the click has been handled.
  if (!gtk_widget_get_visible(window_)) {
    if (const auto id = startup_.take()) gtk_window_set_startup_id(GTK_WINDOW(window_), id->c_str());
    // Only a compositor that tells when it has drawn a frame is waited for.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    awaiting_first_frame_ = GDK_IS_X11_SCREEN(screen) &&
                            gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_FRAME_DRAWN"));
  }
  gtk_widget_show(window_);
  return Unit{};
}

Outcome<Unit> GtkShellWindow::hide() {
  gtk_widget_hide(window_);
  return Unit{};
}

Outcome<Unit> GtkShellWindow::set_focus() {
  // The request carries the time it is made at, the X server's: GTK would
  // send the time of the last input it saw, none before the first (0) or
  // one older than what the user did since in another window, and a window
  // manager that prevents focus stealing (mutter) then refuses it.
  GdkWindow* window = gtk_widget_get_window(window_);
  gtk_window_present_with_time(GTK_WINDOW(window_), window && GDK_IS_X11_WINDOW(window)
                                                        ? gdk_x11_get_server_time(window)
                                                        : GDK_CURRENT_TIME);
  // Without a window manager GTK asks X for the focus with the time of the
  // last user input it saw, and X ignores a request older than the latest
  // focus change (such as the one when a focused window hides). With nobody
  // else to arbitrate the focus, ask with the current time.
  if (!window_manager_present(gtk_widget_get_screen(window_)))
    gdk_window_focus(gtk_widget_get_window(window_), GDK_CURRENT_TIME);
  return Unit{};
}

Outcome<Unit> GtkShellWindow::apply_popover_background(double corner_radius) {
  corner_radius_ = corner_radius;
  popover_background_ = true;
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(window_, "size-allocate", G_CALLBACK(on_size_allocate), this);
  apply_sheet();
  if (!gdk_screen_is_composited(gtk_widget_get_screen(window_)))
    return fail("the desktop has no compositor: the background cannot be translucent");
  return Unit{};
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->focused_since_hidden_ = true;
  self->deliver(WindowEvent::focused);
  return FALSE;
}

// Hiding a focused window moves the focus away, and X reports that after
// the hide, even after the window was shown again in the meantime (a click
// on the tray icon right after Escape). That loss is the hide's consequence,
// not the user's doing, and is not reported: only a window that took the
// focus after its last hide, and does not hold it again, loses it to the user.
gboolean GtkShellWindow::on_focus_out(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (!gtk_widget_get_visible(widget) || !self->focused_since_hidden_ || holds_input_focus(widget)) return FALSE;
  self->focused_since_hidden_ = false;
  self->deliver(WindowEvent::blurred);
  return FALSE;
}

void GtkShellWindow::on_hide(GtkWidget*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->focused_since_hidden_ = false;
}

void GtkShellWindow::on_realized(GtkWidget* widget, gpointer self) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (GDK_IS_X11_WINDOW(window)) gdk_window_add_filter(window, on_x_event, self);
}

void GtkShellWindow::on_unrealizing(GtkWidget* widget, gpointer self) {
  if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_remove_filter(window, on_x_event, self);
}

void GtkShellWindow::on_unmapped(GtkWidget*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->apply_size_held_for_first_frame();
}

// The compositor tells that it has drawn a frame of the window, and later
// when it was shown (mutter under XWayland sends only the latter).
GdkFilterReturn GtkShellWindow::on_x_event(GdkXEvent* event, GdkEvent*, gpointer data) {
  const auto* x_event = static_cast<const XEvent*>(event);
  auto* self = static_cast<GtkShellWindow*>(data);
  if (x_event->type != ClientMessage || !self->awaiting_first_frame_) return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gtk_widget_get_display(self->window_);
  const Atom message = x_event->xclient.message_type;
  if (message == gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_FRAME_DRAWN") ||
      message == gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_FRAME_TIMINGS"))
    self->apply_size_held_for_first_frame();
  // GTK paces its own drawing by the same messages.
  return GDK_FILTER_CONTINUE;
}

void GtkShellWindow::apply_size_held_for_first_frame() {
  awaiting_first_frame_ = false;
  if (const auto size = size_held_for_first_frame_) apply_size(size->width, size->height);
}

gboolean GtkShellWindow::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const auto* self = static_cast<GtkShellWindow*>(data);
  const GdkRGBA& sheet = self->sheet_;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (self->translucent()) {
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    rounded_rectangle(cr, width, height, std::fmin(self->corner_radius_, std::fmin(width, height) / 2));
    cairo_set_source_rgba(cr, sheet.red, sheet.green, sheet.blue, translucent_sheet_alpha);
    cairo_fill(cr);
  } else {
    // Without a compositor nothing shows through the window: what is not
    // painted is black. The whole window is the sheet.
    cairo_set_source_rgb(cr, sheet.red, sheet.green, sheet.blue);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  return FALSE;
}

// WebKit sends a key event to the page and, when the page leaves it
// unhandled, dispatches it once more through GTK, marking that the next key
// event to reach the view is that one coming back and is not for the page.
// When the page hides the window in between (Escape), GTK drops the event
// sent back, since its window is no longer viewable, and the mark stays:
// the first key after the window shows again never reaches the page. So
// the view's key events are noted on the way in, and one that the view
// lets through on its first pass was taken for that stale return: it goes
// to the view once more, which now hands it to the page.
GtkShellWindow::KeySeen* GtkShellWindow::find_key(std::vector<KeySeen>& seen, const GdkEventKey& key) {
  const auto same = std::find_if(seen.begin(), seen.end(), [&](const KeySeen& s) {
    return s.type == key.type && s.time == key.time && s.keycode == key.hardware_keycode;
  });
  return same == seen.end() ? nullptr : &*same;
}

gboolean GtkShellWindow::on_key_entering_view(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& seen = static_cast<GtkShellWindow*>(data)->keys_seen_;
  const GdkEventKey& key = event->key;
  if (KeySeen* same = find_key(seen, key)) {
    ++same->passes;
    return FALSE;
  }
  // Only the last few matter: WebKit hands keys to the page one at a time.
  constexpr std::size_t kept = 32;
  if (seen.size() == kept) seen.erase(seen.begin());
  seen.push_back({key.type, key.time, key.hardware_keycode, 1});
  return FALSE;
}

gboolean GtkShellWindow::on_key_left_by_view(GtkWidget* view, GdkEvent* event, gpointer data) {
  const KeySeen* same = find_key(static_cast<GtkShellWindow*>(data)->keys_seen_, event->key);
  const bool first_pass = same && same->passes == 1;
  return first_pass ? gtk_widget_event(view, event) : FALSE;
}

// The view draws its whole area, its background included, over what the
// window painted: the sheet is the view's background. Where a compositor
// blends the window with the desktop, the window's shape rounds its corners.
void GtkShellWindow::apply_sheet() {
  if (!popover_background_) return;
  const bool see_through = translucent();
  GdkRGBA background = sheet_;
  background.alpha = see_through ? translucent_sheet_alpha : 1.0;
  webkit_web_view_set_background_color(view_, &background);
  apply_shape(see_through);
  gtk_widget_queue_draw(window_);
}

void GtkShellWindow::apply_shape(bool rounded) {
  if (!rounded) {
    gtk_widget_shape_combine_region(window_, nullptr);
    return;
  }
  const int width = gtk_widget_get_allocated_width(window_);
  const int height = gtk_widget_get_allocated_height(window_);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  cairo_t* cr = cairo_create(mask);
  rounded_rectangle(cr, width, height, std::fmin(corner_radius_, std::fmin(width, height) / 2.0));
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  cairo_surface_destroy(mask);
  gtk_widget_shape_combine_region(window_, region);
  cairo_region_destroy(region);
}

void GtkShellWindow::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->apply_shape(self->translucent());
}

bool GtkShellWindow::translucent() const {
  return gtk_widget_get_visual(window_) == gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
}

void GtkShellWindow::choose_visual() {
  GdkScreen* screen = gtk_widget_get_screen(window_);
  GdkVisual* rgba = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
  GdkVisual* wanted = rgba ? rgba : gdk_screen_get_system_visual(screen);
  if (wanted == gtk_widget_get_visual(window_)) return;
  // X fixes a window's visual when it is made: a realised window is made
  // anew, shown again if it was.
  const bool shown = gtk_widget_get_visible(window_);
  const bool realized = gtk_widget_get_realized(window_);
  if (shown) gtk_widget_hide(window_);
  if (realized) gtk_widget_unrealize(window_);
  gtk_widget_set_visual(window_, wanted);
  if (realized) gtk_widget_realize(window_);
  apply_sheet();
  if (shown) gtk_widget_show(window_);
}

void GtkShellWindow::on_composited_changed(GdkScreen*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->choose_visual();
}

void GtkShellWindow::on_page_background(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  GdkRGBA colour;
  // Anything but a colour leaves the sheet as it is.
  if (gdk_rgba_parse(&colour, text)) {
    self->sheet_ = colour;
    self->apply_sheet();
  }
  g_free(text);
}

void GtkShellWindow::deliver(WindowEvent event) {
  // A handler may add handlers; deliver to those present now.
  const auto handlers = handlers_;
  for (const auto& handler : handlers) handler(event);
}

}  // namespace shell::linux_desktop
