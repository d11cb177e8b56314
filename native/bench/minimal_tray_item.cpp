// The least a program does to show a tray item: one StatusNotifierItem with
// a one-entry menu, over GDBus and libdbusmenu-glib like the application's
// tray, registered with the watcher as soon as the watcher is on the bus.
// The desktop benchmark times it beside the application. Runs until killed.
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <string>

namespace {

// Introspection data for the item: only the Id, Status and Menu properties and the Activate method
// are declared, so these are all a host can read or call on the object.
constexpr const char* item_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Id" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  </interface>
</node>)xml";

// Property getter: Menu points at the object path where the dbusmenu server below publishes,
// Status answers "Active", and any other name, Id included, gets the fixed id text.
GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                   gpointer) {
  const std::string which = name;
  if (which == "Menu") return g_variant_new_object_path("/MenuBar");
  return g_variant_new_string(which == "Status" ? "Active" : "minimal-tray-item");
}

// Every method call, Activate included, gets an empty reply and has no effect.
void method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer) {
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Runs each time the watcher's name gains an owner, so the item registers again after a watcher
// restart; `name` is the bus name owned below, passed in as the watch's user data. No reply
// callback is given, so a refusal goes unnoticed.
void register_with_watcher(GDBusConnection* bus, const gchar* watcher, const gchar*, gpointer name) {
  g_dbus_connection_call(bus, watcher, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                         "RegisterStatusNotifierItem", g_variant_new("(s)", static_cast<const char*>(name)), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace

int main() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
  // Static so the table outlives this call; the set-property slot is null because every property
  // is read-only.
  static const GDBusInterfaceVTable vtable{method, property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierItem", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  g_dbus_node_info_unref(node);

  DbusmenuServer* menu = dbusmenu_server_new("/MenuBar");
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  DbusmenuMenuitem* quit = dbusmenu_menuitem_new();
  dbusmenu_menuitem_property_set(quit, DBUSMENU_MENUITEM_PROP_LABEL, "Quit");
  dbusmenu_menuitem_child_append(root, quit);
  dbusmenu_server_set_root(menu, root);

  // Static because its c_str is handed to the watch callback for the life of the process; the pid
  // suffix gives each running copy its own name.
  static const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
  g_bus_watch_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 register_with_watcher, nullptr, const_cast<char*>(name.c_str()), nullptr);
  // The loop is never quit, so the process runs until it is killed.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
