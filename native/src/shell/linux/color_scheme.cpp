/*
 * Tracks which PanelLook the tray icons should take and reports each change. State gathers the
 * inputs of panel_look() from asynchronous D-Bus calls, signal subscriptions, name watches and
 * GtkSettings notifications: the portal's colour scheme, GTK's theme name and prefer-dark flag,
 * xfce4-panel's dark mode, and the owners of the StatusNotifierWatcher and GNOME Shell names.
 * Callbacks store their input and call update(), which decides again and runs on_change only when
 * the result differs from owner.look_. start() runs once State exists, and destruction cancels
 * outstanding calls and drops every subscription, watch and handler.
 */
#include "shell/linux/color_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "shell/linux/gobject_ptr.hpp"

namespace shell::linux_desktop {
namespace {

// The portal's Settings interface, and the namespace and key of the colour scheme in it.
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";
// xfce4-panel keeps its own dark mode in the xfconf settings store.
constexpr const char* xfconf_name = "org.xfce.Xfconf";
constexpr const char* xfconf_path = "/org/xfce/Xfconf";
constexpr const char* xfconf_interface = "org.xfce.Xfconf";
constexpr const char* panel_channel = "xfce4-panel";
constexpr const char* panel_dark_mode_property = "/panels/dark-mode";
// GNOME Shell's tray extension serves the StatusNotifierWatcher from the
// shell's own bus connection, and the shell draws the icons on its top bar,
// dark whatever the desktop's look.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
// Its unique owner is compared with the watcher's in decide().
constexpr const char* gnome_shell_name = "org.gnome.Shell";

// The portal's value, unwrapped: ReadOne gives v(u), the older Read v(v(u)).
std::optional<std::uint32_t> scheme_value(GVariant* value) {
  // Taking its own reference lets the loop drop each level alike without freeing the caller's
  // value: v(v(u 1)) unwraps twice to 1, while a bottom value that is not a uint32 gives nothing.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<std::uint32_t> scheme;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return scheme;
}

// Anything but a boolean, for instance a property stored with another type, counts as no value.
std::optional<bool> boolean_value(GVariant* value) {
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value);
}

}  // namespace

// Holds what decide() needs and every handle that the destructor undoes; owner is written as the
// look changes.
struct ColorSchemeWatch::State {
  ColorSchemeWatch& owner;
  GObjectPtr<GDBusConnection> bus;
  std::function<void(PanelLook)> on_change;
  std::optional<std::uint32_t> portal_scheme;
  std::optional<bool> panel_dark_mode;
  // Null without a default screen; decide() and start() then leave GTK out.
  GtkSettings* settings = gtk_settings_get_default();  // GTK's own, never freed
  // Zero means not connected or not subscribed, and the destructor skips such handles.
  gulong theme_handler = 0;
  gulong prefer_dark_handler = 0;
  guint subscription = 0;
  guint xfconf_watch = 0;
  guint xfconf_subscription = 0;
  std::string watcher_owner;
  std::string gnome_shell_owner;
  guint watcher_watch = 0;
  guint gnome_shell_watch = 0;
  // One cancellable serves every outstanding call, so a single cancel in the destructor reaches
  // them all.
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());

  State(ColorSchemeWatch& watch, GDBusConnection* connection, std::function<void(PanelLook)> changed)
      : owner(watch), bus(GObjectPtr<GDBusConnection>::ref(connection)), on_change(std::move(changed)) {}

  ~State() {
    // Cancelled first: the pending replies then finish with a cancellation error, and every reply
    // callback returns on it without touching the state.
    g_cancellable_cancel(cancellable.get());
    if (subscription) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    if (xfconf_subscription) g_dbus_connection_signal_unsubscribe(bus.get(), xfconf_subscription);
    if (xfconf_watch) g_bus_unwatch_name(xfconf_watch);
    if (watcher_watch) g_bus_unwatch_name(watcher_watch);
    if (gnome_shell_watch) g_bus_unwatch_name(gnome_shell_watch);
    if (theme_handler) g_signal_handler_disconnect(settings, theme_handler);
    if (prefer_dark_handler) g_signal_handler_disconnect(settings, prefer_dark_handler);
  }

  PanelLook decide() const {
    gchar* theme = nullptr;
    gboolean prefer_dark = FALSE;
    // The theme name comes back as a copy that must be freed. It stays null when settings is
    // absent or the name is unset, and is passed as "" then.
    if (settings)
      g_object_get(settings, "gtk-theme-name", &theme, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
    // Both names must have an owner: with neither owned, both strings are empty and equal, yet
    // GNOME Shell hosts nothing.
    const bool gnome_shell_hosts = !watcher_owner.empty() && watcher_owner == gnome_shell_owner;
    const PanelLook look =
        panel_look({portal_scheme, theme ? theme : "", prefer_dark != FALSE, panel_dark_mode, gnome_shell_hosts});
    g_free(theme);
    return look;
  }

  void update() {
    const PanelLook look = decide();
    // Notifications often leave the result unchanged; on_change runs only for a real change.
    if (look == owner.look_) return;
    owner.look_ = look;
    on_change(look);
  }

  void start() {
    // The first look is stored before anything is subscribed, so update() compares against it and
    // on_change never reports the starting look.
    owner.look_ = decide();
    if (settings) {
      theme_handler = g_signal_connect_swapped(settings, "notify::gtk-theme-name", G_CALLBACK(on_gtk_setting), this);
      prefer_dark_handler = g_signal_connect_swapped(settings, "notify::gtk-application-prefer-dark-theme",
                                                     G_CALLBACK(on_gtk_setting), this);
    }
    // Signals from any sender are taken, matched by arg0 to the appearance namespace; the key is
    // checked in on_setting_changed.
    subscription = g_dbus_connection_signal_subscribe(bus.get(), nullptr, settings_interface, "SettingChanged",
                                                      portal_path, appearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      on_setting_changed, this, nullptr);
    // The reply lands in on_read_one, which may retry with Read.
    read_portal("ReadOne", on_read_one);
    // Asked only while an xfconf daemon runs: a call would start one on any
    // desktop where it is installed.
    xfconf_subscription = g_dbus_connection_signal_subscribe(bus.get(), xfconf_name, xfconf_interface, nullptr,
                                                             xfconf_path, panel_channel, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             on_xfconf_signal, this, nullptr);
    // With no auto-start flag, the watch only notices a daemon that is already running; its
    // appearance triggers the first read.
    xfconf_watch = g_bus_watch_name_on_connection(bus.get(), xfconf_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  on_xfconf_appeared, on_xfconf_vanished, this, nullptr);
    // Each template instance stores into its own member: the watcher's owner or GNOME Shell's.
    watcher_watch = g_bus_watch_name_on_connection(bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   on_owner_appeared<&State::watcher_owner>,
                                                   on_owner_vanished<&State::watcher_owner>, this, nullptr);
    gnome_shell_watch = g_bus_watch_name_on_connection(
        bus.get(), gnome_shell_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_owner_appeared<&State::gnome_shell_owner>,
        on_owner_vanished<&State::gnome_shell_owner>, this, nullptr);
  }

  // Keep the unique name of the connection that owns a watched name, ""
  // while none does.
  template <std::string State::*owner>
  static void on_owner_appeared(GDBusConnection*, const gchar*, const gchar* name_owner, gpointer self) {
    auto* state = static_cast<State*>(self);
    state->*owner = name_owner;
    state->update();
  }

  template <std::string State::*owner>
  static void on_owner_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* state = static_cast<State*>(self);
    (state->*owner).clear();
    state->update();
  }

  void panel_dark_mode_is(std::optional<bool> dark_mode) {
    panel_dark_mode = dark_mode;
    update();
  }

  static void on_xfconf_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer self) {
    auto* state = static_cast<State*>(self);
    // NO_AUTO_START keeps the call from ever starting xfconf itself; the reply goes to
    // on_panel_dark_mode under the shared cancellable.
    g_dbus_connection_call(connection, xfconf_name, xfconf_path, xfconf_interface, "GetProperty",
                           g_variant_new("(ss)", panel_channel, panel_dark_mode_property), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, state->cancellable.get(), on_panel_dark_mode, state);
  }

  static void on_xfconf_vanished(GDBusConnection*, const gchar*, gpointer self) {
    // Without a daemon, the panel's own setting no longer counts.
    static_cast<State*>(self)->panel_dark_mode_is(std::nullopt);
  }

  // An unset property answers with an error: the panel follows GTK then.
  static void on_panel_dark_mode(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      // The state is gone once the call is cancelled.
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      // Any other error, such as an unset property, clears the value.
      if (!cancelled) static_cast<State*>(self)->panel_dark_mode_is(std::nullopt);
      return;
    }
    GVariant* value = nullptr;
    // The reply is (v), so this is the property's value unwrapped once, whether boolean or not.
    g_variant_get(reply, "(v)", &value);
    static_cast<State*>(self)->panel_dark_mode_is(boolean_value(value));
    g_variant_unref(value);
    g_variant_unref(reply);
  }

  // PropertyChanged (channel, property, value) and PropertyRemoved
  // (channel, property) of the panel's channel.
  static void on_xfconf_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                               GVariant* parameters, gpointer self) {
    const gchar* property = nullptr;
    // The type is checked before g_variant_get, whose format would not match otherwise; the
    // channel was already matched by the subscription's arg0.
    if (std::string(signal) == "PropertyChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
      GVariant* value = nullptr;
      g_variant_get(parameters, "(&s&sv)", nullptr, &property, &value);
      if (std::string(property) == panel_dark_mode_property)
        static_cast<State*>(self)->panel_dark_mode_is(boolean_value(value));
      g_variant_unref(value);
    } else if (std::string(signal) == "PropertyRemoved" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
      g_variant_get(parameters, "(&s&s)", nullptr, &property);
      if (std::string(property) == panel_dark_mode_property)
        static_cast<State*>(self)->panel_dark_mode_is(std::nullopt);
    }
  }

  void read_portal(const char* method, GAsyncReadyCallback done) {
    // Both methods take (namespace, key) and answer (v); flags NONE lets the bus start the portal.
    g_dbus_connection_call(bus.get(), portal_name, portal_path, settings_interface, method,
                           g_variant_new("(ss)", appearance, color_scheme_key), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(), done, this);
  }

  // The reply's value, or nothing after an error, which `error` receives.
  static std::optional<std::uint32_t> read_reply(GObject* source, GAsyncResult* result, GError** error) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error);
    if (!reply) return std::nullopt;
    // Child 0 is the v of the reply, and scheme_value unwraps what remains; a value that is not a
    // uint32 gives nothing, without an error.
    GVariant* value = g_variant_get_child_value(reply, 0);
    auto scheme = scheme_value(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return scheme;
  }

  void answered(std::optional<std::uint32_t> scheme) {
    portal_scheme = scheme;
    update();
  }

  static void on_read_one(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    auto scheme = read_reply(source, result, &error);
    // Without an error, even an unusable value replaces portal_scheme.
    if (!error) return static_cast<State*>(self)->answered(scheme);
    // The state is gone once the call is cancelled. Portals before version
    // 2 have Read only; without a portal GTK's settings decide.
    const bool older_portal = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    // Only UnknownMethod retries; a cancelled call or any other error leaves portal_scheme as it
    // was.
    if (older_portal) static_cast<State*>(self)->read_portal("Read", on_read);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    auto scheme = read_reply(source, result, &error);
    // Any error, cancellation included, returns before the state is used.
    if (error) return g_error_free(error);
    static_cast<State*>(self)->answered(scheme);
  }

  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    // Other keys of the namespace are ignored.
    if (std::string(name_space) == appearance && std::string(key) == color_scheme_key)
      static_cast<State*>(self)->answered(scheme_value(value));
    g_variant_unref(value);
  }

  // Connected swapped, so the state arrives as the first argument; both GTK notifications land
  // here.
  static void on_gtk_setting(gpointer self) { static_cast<State*>(self)->update(); }
};

ColorSchemeWatch::ColorSchemeWatch(GDBusConnection* bus, std::function<void(PanelLook)> on_change)
    : state_(std::make_unique<State>(*this, bus, std::move(on_change))) {
  // Called in the body, after look_'s default initialiser has run, so PanelLook::light does not
  // overwrite decide()'s first result.
  state_->start();
}

// Defined here, where State is complete; destroying State undoes the subscriptions before the
// object goes.
ColorSchemeWatch::~ColorSchemeWatch() = default;

}  // namespace shell::linux_desktop
