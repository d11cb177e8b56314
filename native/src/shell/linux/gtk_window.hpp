#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/linux/gobject_ptr.hpp"
#include "shell/linux/pending_startup.hpp"
#include "shell/window.hpp"
#include "shell/webview.hpp"

namespace shell::linux_desktop {

class GtkShellWindow;

class GtkShellWebView : public WebView {
 public:
  GtkShellWebView(GtkShellWindow& window, WebKitWebView* view, std::string label);
  const std::string& label() const override { return label_; }
  Window& window() override;
  std::string url() const override;
  void evaluate_script(const std::string& script) override;
  double zoom() const override;

  // The shell's web view behind a WebKit view made by GtkShellWindow.
  static GtkShellWebView* of(WebKitWebView* view);

 private:
  GtkShellWindow& window_;
  WebKitWebView* view_;  // owned by the window's widget tree
  std::string label_;
};

// A GTK top-level window holding one WebKit view.
class GtkShellWindow : public Window {
 public:
  // A show completes the startup sequence pending in `startup`, if any.
  GtkShellWindow(const WindowConfig& config, WebKitWebContext* context,
                 const std::vector<std::string>& document_start_scripts, const std::string& start_url,
                 PendingStartup& startup);
  ~GtkShellWindow() override;

  const std::string& label() const override { return webview_->label(); }
  WebView& webview() override { return *webview_; }
  Outcome<bool> is_visible() override;
  Outcome<Size> outer_size() override;
  Outcome<std::vector<Monitor>> available_monitors() override;
  Outcome<std::optional<Monitor>> current_monitor() override;
  Outcome<std::optional<Monitor>> primary_monitor() override;
  Outcome<Unit> set_position(Position position) override;
  Outcome<Unit> set_size(LogicalSize size) override;
  Outcome<Unit> show() override;
  Outcome<Unit> hide() override;
  Outcome<Unit> set_focus() override;
  Outcome<Unit> apply_popover_background(double corner_radius) override;
  void on_event(WindowEventHandler handler) override { handlers_.push_back(std::move(handler)); }

 private:
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_hide(GtkWidget*, gpointer self);
  static void on_realized(GtkWidget* widget, gpointer self);
  static void on_unrealizing(GtkWidget* widget, gpointer self);
  static void on_unmapped(GtkWidget*, gpointer self);
  static GdkFilterReturn on_x_event(GdkXEvent* event, GdkEvent*, gpointer self);
  void apply_size_held_for_first_frame();
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void on_composited_changed(GdkScreen*, gpointer self);
  static gboolean on_key_entering_view(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_key_left_by_view(GtkWidget* view, GdkEvent* event, gpointer self);
  static void on_page_background(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  void deliver(WindowEvent event);
  void apply_size(double width, double height);
  void apply_geometry_hints();
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
  void choose_visual();
  void apply_sheet();
  void apply_shape(bool rounded);
  bool translucent() const;

  GtkWidget* window_;  // owned by GTK's list of top-levels until destroyed
  PendingStartup& startup_;
  WebKitWebView* view_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::unique_ptr<GtkShellWebView> webview_;
  std::vector<WindowEventHandler> handlers_;
  // Key events that reached the view lately, with how often each did.
  struct KeySeen {
    GdkEventType type;
    guint32 time;
    guint16 keycode;
    int passes;
  };
  static KeySeen* find_key(std::vector<KeySeen>& seen, const GdkEventKey& key);
  std::vector<KeySeen> keys_seen_;
  bool resizable_ = true;
  int width_ = 0;
  int height_ = 0;
  // Between a show and the compositor's first drawing of the window, a new
  // size waits (see apply_size).
  bool awaiting_first_frame_ = false;
  std::optional<LogicalSize> size_held_for_first_frame_;
  // Whether the program has placed the window: from then on it keeps its
  // place when it is hidden and shown again.
  bool placed_ = false;
  // Whether the window has had the focus since it was last hidden: only then
  // is a focus loss the user's.
  bool focused_since_hidden_ = false;
  bool transparent_ = false;
  bool popover_background_ = false;
  double corner_radius_ = 0;
  // The colour of the sheet under the page: the page's own background
  // colour once the page has told it, so that the page looks as designed
  // in its light or dark look.
  GdkRGBA sheet_{0.97, 0.97, 0.97, 1.0};
};

}  // namespace shell::linux_desktop
