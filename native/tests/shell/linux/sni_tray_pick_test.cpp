// Tray menu picks of the Linux layer over the test session bus, with this
// test in the tray host's place on a connection of its own.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "shell/app.hpp"
#include "shell/linux/platform.hpp"

namespace {

// The tray host's side: its own connection to the session bus, used from a
// thread of its own, as the item answers only while the main loop runs.
class Host {
 public:
  Host()
      : bus_(g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr)) {}
  ~Host() {
    if (bus_) g_object_unref(bus_);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Calls `method` of the menu that `item` exports; the reply, or null.
  GVariant* call_menu(const std::string& item, const char* method, GVariant* parameters) {
    return g_dbus_connection_call_sync(bus_, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", method, parameters,
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  }

 private:
  GDBusConnection* bus_;
};

// Runs `call` on a thread of its own while the main loop runs, until it
// returns.
GVariant* while_the_loop_runs(const std::function<GVariant*()>& call) {
  GVariant* reply = nullptr;
  std::atomic<bool> done{false};
  std::thread caller([&] {
    reply = call();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  caller.join();
  return reply;
}

// dbusmenu answers a pick at once and hands it on from the main loop a
// moment later, holding the item meanwhile. When the application ends in
// between, as it does when a signal to end comes in the same turn of the
// loop as the pick, the pick reaches nothing: neither the tray, which is
// gone, nor the program.
TEST(SniTray, APickHandedOnAfterTheApplicationEndedReachesNothing) {
  if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a display and a session bus (run under scripts/with-test-services)";
  setenv("NO_AT_BRIDGE", "1", 1);
  auto platform = shell::linux_desktop::make_platform("app.zunaworks.timer.test");
  ASSERT_TRUE(platform) << platform.error().message;
  auto app = std::move(shell::Builder{}.build(shell::Context{}, std::move(platform).value())).value();
  int picks = 0;
  shell::TrayConfig config;
  config.id = "test-tray";
  config.menu.append({"show", "Show", true});
  config.on_menu_event = [&picks](shell::App&, const std::string&) { ++picks; };
  ASSERT_TRUE(app->add_tray(config));
  GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const std::string item = g_dbus_connection_get_unique_name(own);
  g_object_unref(own);

  Host host;
  // dbusmenu exports the menu once it has the bus, a moment after the tray
  // is made.
  GVariant* layout = while_the_loop_runs([&] {
    GVariant* reply = nullptr;
    for (int attempt = 0; attempt < 1000 && !reply; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      reply = host.call_menu(item, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    }
    return reply;
  });
  ASSERT_NE(layout, nullptr);
  gint32 show = 0;
  GVariant* child = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(child, 2);
  GVariant* first = g_variant_get_child_value(children, 0);
  GVariant* entry = g_variant_get_variant(first);
  g_variant_get_child(entry, 0, "i", &show);
  for (GVariant* v : {entry, first, children, child, layout}) g_variant_unref(v);

  // The pick comes; the loop takes it in, and the application ends before
  // the loop turns again.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::thread picker([&] {
    GVariant* reply = host.call_menu(item, "Event", g_variant_new("(isvu)", show, "clicked", g_variant_new_int32(0), 0u));
    if (reply) g_variant_unref(reply);
  });
  while (!g_main_context_pending(nullptr)) std::this_thread::yield();
  g_main_context_iteration(nullptr, FALSE);
  app.reset();
  picker.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(picks, 0);
}

}  // namespace
