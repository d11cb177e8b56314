#include "shell/linux/sni_tray.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/desktop_geometry.hpp"
#include "shell/linux/color_scheme.hpp"
#include "shell/linux/gobject_ptr.hpp"
#include "shell/linux/tray_icon_look.hpp"
#include "shell/linux/tray_icon_theme.hpp"

namespace shell::linux_desktop {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_id_key = "zuna-item-id";
constexpr PanelLook panel_looks[] = {PanelLook::light, PanelLook::dark};

// A name for each look's picture, and not a "-symbolic" one: hosts that
// recolour symbolic icons (xfce4-panel) do it in their own colour as it was
// before a live switch of their look, and keep that picture.
std::string themed_icon_name(PanelLook look) {
  return look == PanelLook::dark ? "zuna-timer-tray-on-dark" : "zuna-timer-tray-on-light";
}

// The pointer's position now, in physical pixels, and the desktop's scale;
// no position without a pointer (no display, no seat).
std::pair<std::optional<Point>, double> pointer_and_scale() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {std::nullopt, 1.0};
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // GDK gives the position in its logical pixels.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1.0;
  return {Point{x * scale, y * scale}, scale};
}

constexpr const char* introspection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="IconAccessibleDesc" type="s" access="read"/>
    <property name="AttentionAccessibleDesc" type="s" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// dbusmenu reads "_" as a mnemonic marker; doubled it shows as itself, so
// every text appears exactly as the program formed it.
std::string without_mnemonics(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// An empty a(iiay) or one pixmap: ARGB32 in network byte order.
GVariant* pixmap_variant(const Image& image) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  if (!image.rgba.empty()) {
    std::vector<guint8> argb(image.rgba.size());
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
      argb[i] = image.rgba[i + 3];
      argb[i + 1] = image.rgba[i];
      argb[i + 2] = image.rgba[i + 1];
      argb[i + 3] = image.rgba[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height),
                          bytes);
  }
  return g_variant_builder_end(&pixmaps);
}

class SniTray : public Tray {
 public:
  SniTray(App& app, TrayConfig config, GDBusConnection* bus, MainLoopQueue queue, PendingStartup& startup)
      : app_(app),
        queue_(std::move(queue)),
        startup_(startup),
        config_(std::move(config)),
        bus_(GObjectPtr<GDBusConnection>::ref(bus)) {
    static std::atomic<int> counter{0};
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  }

  ~SniTray() override {
    link_->tray = nullptr;
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (owner_id_) g_bus_unown_name(owner_id_);
    if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
    root_.reset();
    server_.reset();
    // The name's release must reach the bus before the process ends.
    g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  }

  Outcome<Unit> start() {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
    if (!node) return failure("tray interface", error);
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(bus_.get(), item_path, node->interfaces[0], &vtable, this,
                                                   nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!object_id_) return failure("tray object", error);
    if (config_.icon_as_template) follow_color_scheme();
    server_ = GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(menu_path));
    root_ = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    dbusmenu_server_set_root(server_.get(), root_.get());
    set_menu(std::exchange(config_.menu, Menu{}));
    owner_id_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                             nullptr, nullptr, nullptr);
    // Registering now, while the caller still runs, lets the host list the
    // icon before anything slower happens; the watch then follows the
    // watchers that come and go.
    register_with(watcher_owner());
    watch_id_ = g_bus_watch_name_on_connection(bus_.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               on_watcher_appeared, on_watcher_vanished, this, nullptr);
    return Unit{};
  }

  const std::string& id() const override { return config_.id; }

  // A panel picks an item by the id that it read from the exported layout,
  // which may be older than the menu: the page sends a new menu, mostly the
  // same, each time the popover opens. So an item that stays in the menu
  // keeps its dbusmenu item, and with it its id, and a menu that did not
  // change leaves the layout and its revision as they were.
  Outcome<Unit> set_menu(Menu menu) override {
    const std::vector<DbusmenuMenuitem*> kept = keep_lasting_items(menu);
    for (guint position = 0; position < menu.items.size(); ++position)
      place(menu.items[position], kept[position], position);
    config_.menu = std::move(menu);
    return Unit{};
  }

  Outcome<Unit> set_tooltip(std::string tooltip) override {
    config_.tooltip = std::move(tooltip);
    emit_signal("NewToolTip");
    return Unit{};
  }

 private:
  static Err<Error> failure(const std::string& what, GError* error) {
    std::string message = what + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return fail(std::move(message));
  }

  // For each item of `menu`, the exported item of a shown item alike (the
  // same id, or both separators), if there is one; the shown items that
  // have none leave the menu.
  std::vector<DbusmenuMenuitem*> keep_lasting_items(const Menu& menu) {
    std::vector<std::pair<const MenuItem*, DbusmenuMenuitem*>> shown;
    GList* child = dbusmenu_menuitem_get_children(root_.get());
    for (const MenuItem& item : config_.menu.items) {
      shown.emplace_back(&item, DBUSMENU_MENUITEM(child->data));
      child = child->next;
    }
    std::vector<DbusmenuMenuitem*> kept;
    for (const MenuItem& item : menu.items) {
      const auto alike = std::find_if(shown.begin(), shown.end(), [&](const auto& old) {
        return old.first->separator == item.separator && old.first->id == item.id;
      });
      kept.push_back(alike == shown.end() ? nullptr : alike->second);
      if (alike != shown.end()) shown.erase(alike);
    }
    for (const auto& [item, leaving] : shown) dbusmenu_menuitem_child_delete(root_.get(), leaving);
    return kept;
  }

  // Puts `item` at `position` of the exported menu: its `kept` exported item
  // with the item's text and state (dbusmenu tells the panel only of what
  // changed), or a new one.
  void place(const MenuItem& item, DbusmenuMenuitem* kept, guint position) {
    if (!kept) {
      dbusmenu_menuitem_child_add_position(root_.get(), exported_item(item).get(), position);
      return;
    }
    if (!item.separator) describe(kept, item);
    if (dbusmenu_menuitem_get_position(kept, root_.get()) != position)
      dbusmenu_menuitem_child_reorder(root_.get(), kept, position);
  }

  GObjectPtr<DbusmenuMenuitem> exported_item(const MenuItem& item) {
    auto made = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    if (item.separator) {
      dbusmenu_menuitem_property_set(made.get(), DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
      return made;
    }
    describe(made.get(), item);
    g_object_set_data_full(G_OBJECT(made.get()), item_id_key, g_strdup(item.id.c_str()), g_free);
    g_signal_connect_data(made.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
                          new std::shared_ptr<ItemLink>(link_),
                          [](gpointer link, GClosure*) { delete static_cast<std::shared_ptr<ItemLink>*>(link); },
                          GConnectFlags{});
    return made;
  }

  static void describe(DbusmenuMenuitem* exported, const MenuItem& item) {
    dbusmenu_menuitem_property_set(exported, DBUSMENU_MENUITEM_PROP_LABEL, without_mnemonics(item.text).c_str());
    dbusmenu_menuitem_property_set_bool(exported, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
  }

  // A template icon is drawn for the panel's look, and drawn again when the
  // desktop's colour scheme changes; the themed icon of each look is
  // written once, and the icon's name follows the look.
  void follow_color_scheme() {
    look_watch_ = std::make_unique<ColorSchemeWatch>(bus_.get(), [this](PanelLook) { emit_signal("NewIcon"); });
    if (config_.icon_svg.empty()) return;
    for (PanelLook look : panel_looks)
      icon_theme_.write(themed_icon_name(look), tinted_svg(config_.icon_svg, look, config_.icon.width));
  }

  Image icon_pixmap() const {
    return look_watch_ ? tinted(config_.icon, look_watch_->look()) : config_.icon;
  }

  void emit_signal(const char* name) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, item_path, item_interface, name, nullptr, nullptr);
  }

  // The unique bus name of the session's watcher; empty when there is none.
  std::string watcher_owner() {
    GVariant* reply = g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner",
                                                  g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return "";
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string result = owner;
    g_variant_unref(reply);
    return result;
  }

  // Once with each watcher.
  void register_with(const std::string& owner) {
    if (owner.empty() || owner == registered_with_) return;
    registered_with_ = owner;
    g_dbus_connection_call(bus_.get(), owner.c_str(), watcher_path, watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    tray->told_waiting_ = false;
    tray->register_with(owner);
  }

  // Without a watcher no tray shows the icon (GNOME has none of its own):
  // say so once, rather than wait in silence.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    tray->registered_with_.clear();
    if (tray->told_waiting_) return;
    tray->told_waiting_ = true;
    std::fprintf(stderr,
                 "The tray icon is waiting for a tray host: no StatusNotifierWatcher on the session bus "
                 "(on GNOME, a tray extension provides one).\n");
  }

  static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer link) {
    SniTray* tray = (*static_cast<std::shared_ptr<ItemLink>*>(link))->tray;
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), item_id_key));
    if (!tray || !id || !tray->config_.on_menu_event) return;
    // Handle the pick after dbusmenu has finished with the item: the
    // handler may replace the whole menu. A pick still queued when the end
    // begins is dropped.
    std::string picked = id;
    App& app = tray->app_;
    tray->queue_([&app, &startup = tray->startup_, token = std::exchange(tray->activation_token_, {}),
                  handler = tray->config_.on_menu_event, picked] {
      startup.handle_pick(token, [&] { handler(app, picked); });
    });
  }

  void report_click(MouseButton button, gint32 x, gint32 y) {
    if (!config_.on_event) return;
    TrayEvent event;
    event.kind = TrayEvent::Kind::click;
    event.button = button;
    event.state = ButtonState::up;
    const auto [pointer, scale] = pointer_and_scale();
    const Point at = click_position(Point{static_cast<double>(x), static_cast<double>(y)}, pointer, scale);
    event.x = at.x;
    event.y = at.y;
    config_.on_event(app_, event);
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    const std::string name = method;
    if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
      gint32 x = 0;
      gint32 y = 0;
      g_variant_get(parameters, "(ii)", &x, &y);
      // Answer first: the handler may take a while, and the host waits.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      const MouseButton button = name == "Activate"            ? MouseButton::left
                                 : name == "SecondaryActivate" ? MouseButton::middle
                                                               : MouseButton::right;
      tray->startup_.handle_pick(std::exchange(tray->activation_token_, {}),
                                 [&] { tray->report_click(button, x, y); });
      return;
    }
    // The host's startup id for the click or menu pick that follows.
    if (name == "ProvideXdgActivationToken") {
      const gchar* token = nullptr;
      g_variant_get(parameters, "(&s)", &token);
      tray->activation_token_ = token;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(tray->config_.id.c_str());
    // The icon's description for screen readers is what its tooltip says:
    // the application's name, and what runs.
    if (name == "Title" || name == "IconAccessibleDesc" || name == "AttentionAccessibleDesc")
      return g_variant_new_string(tray->config_.tooltip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    const bool themed = !tray->icon_theme_.path().empty();
    if (name == "IconName")
      return g_variant_new_string(themed ? themed_icon_name(tray->look_watch_->look()).c_str() : "");
    if (name == "IconThemePath") return g_variant_new_string(tray->icon_theme_.path().c_str());
    // Hosts read every property of the item; it has no overlay and never
    // asks for attention.
    if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
      return g_variant_new_string("");
    if (name == "IconPixmap") return pixmap_variant(tray->icon_pixmap());
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmap_variant(Image{});
    if (name == "ToolTip") {
      GVariant* no_icon = pixmap_variant(Image{});
      return g_variant_new("(s@a(iiay)ss)", "", no_icon, tray->config_.tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(tray->config_.menu_on_left_click);
    if (name == "Menu") return g_variant_new_object_path(menu_path);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // How the menu items reach their tray. dbusmenu hands a pick on later in
  // the loop than it came, and holds the item meanwhile: an item may outlive
  // its tray, and a pick of it then reaches nothing.
  struct ItemLink {
    SniTray* tray;
  };

  App& app_;
  MainLoopQueue queue_;
  PendingStartup& startup_;
  // The startup id that the host gave for the click or pick it sends next.
  std::string activation_token_;
  std::shared_ptr<ItemLink> link_ = std::make_shared<ItemLink>(ItemLink{this});
  TrayConfig config_;
  GObjectPtr<GDBusConnection> bus_;
  std::string bus_name_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<DbusmenuMenuitem> root_;
  TrayIconTheme icon_theme_;
  std::unique_ptr<ColorSchemeWatch> look_watch_;
  guint object_id_ = 0;
  guint owner_id_ = 0;
  guint watch_id_ = 0;
  std::string registered_with_;
  bool told_waiting_ = false;
};

}  // namespace

Outcome<std::unique_ptr<Tray>> make_sni_tray(App& app, TrayConfig config, MainLoopQueue queue,
                                             PendingStartup& startup) {
  GError* error = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    std::string message = std::string("no session bus for the tray icon: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    return fail(std::move(message));
  }
  auto tray = std::make_unique<SniTray>(app, std::move(config), bus.get(), std::move(queue), startup);
  if (auto started = tray->start(); !started) return Err{std::move(started).error()};
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace shell::linux_desktop
