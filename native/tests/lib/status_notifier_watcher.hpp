#pragma once

// The desktop's side of the tray protocol for tests and benchmarks: this
// process owns org.kde.StatusNotifierWatcher on the session bus and notes
// every item that registers.
#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace timer::testing {

inline constexpr const char* watcher_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// Runs the default main context until `done` holds or the time is up. The
// default is generous: on a loaded machine the application and its web
// engine take many times longer for each step than alone.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The process behind a name on the session bus, while the name is there.
inline std::optional<pid_t> process_on_bus(GDBusConnection* bus, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// Whether process `pid` has a connection to `bus`.
inline bool on_the_bus(GDBusConnection* bus, pid_t pid) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  const gchar* name = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &name)) found = name[0] == ':' && process_on_bus(bus, name) == pid;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

struct Watcher {
  GDBusConnection* bus = nullptr;
  guint object_id = 0;
  guint owner_id = 0;
  bool owned = false;
  std::vector<std::string> items;
  std::string sender;

  void start(GDBusConnection* connection) {
    bus = connection;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
    object_id = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                                  nullptr, nullptr);
    g_dbus_node_info_unref(node);
    owner_id = g_bus_own_name_on_connection(
        bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Watcher*>(self)->owned = true; }, nullptr,
        this, nullptr);
  }
  // The processes whose registered items are still on the bus: the
  // instances that the tray shows.
  std::vector<pid_t> processes_with_items() const {
    std::vector<pid_t> processes;
    for (const std::string& item : items)
      if (const auto pid = process_on_bus(bus, item)) processes.push_back(*pid);
    return processes;
  }
  void stop() {
    if (owner_id) g_bus_unown_name(owner_id);
    if (object_id) g_dbus_connection_unregister_object(bus, object_id);
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* watcher = static_cast<Watcher*>(self);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      watcher->items.emplace_back(service);
      watcher->sender = sender;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer self) {
    const std::string property = name;
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    std::vector<const gchar*> items;
    for (const std::string& item : static_cast<Watcher*>(self)->items) items.push_back(item.c_str());
    return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
  }
};

}  // namespace timer::testing
