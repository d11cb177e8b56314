#include "shell/linux/session_instance.hpp"

#include <gio/gio.h>

#include "shell/linux/gobject_ptr.hpp"

namespace shell::linux_desktop {

// GApplication owns the name with "do not queue" and, in a later process,
// turns activation into a call on the first one's org.freedesktop.Application.
struct SessionInstance::Name {
  GObjectPtr<GApplication> application;
};

SessionInstance::SessionInstance(std::unique_ptr<Name> name, Role role) : name_(std::move(name)), role_(role) {
  if (role_ != Role::first) return;
  g_signal_connect(name_->application.get(), "activate",
                   G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto& handler = static_cast<SessionInstance*>(self)->on_activate_;
                     if (handler) handler();
                   }),
                   this);
}

SessionInstance::~SessionInstance() {
  // GApplication gives the name back with a call that it only queues; it
  // must have left before a restart's new program asks for the name.
  GDBusConnection* bus = g_application_get_dbus_connection(name_->application.get());
  if (bus) g_object_ref(bus);
  name_->application.reset();
  if (bus) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
}

std::unique_ptr<SessionInstance> SessionInstance::claim(const std::string& application_id) {
  auto name = std::make_unique<Name>();
  name->application = GObjectPtr<GApplication>::adopt(g_application_new(application_id.c_str(),
                                                                        G_APPLICATION_DEFAULT_FLAGS));
  GApplication* application = name->application.get();
  if (!g_application_register(application, nullptr, nullptr) || !g_application_get_is_remote(application))
    return std::unique_ptr<SessionInstance>(new SessionInstance(std::move(name), Role::first));
  g_application_activate(application);
  // The call is only queued; it must leave before this process ends.
  g_dbus_connection_flush_sync(g_application_get_dbus_connection(application), nullptr, nullptr);
  return std::unique_ptr<SessionInstance>(new SessionInstance(std::move(name), Role::handed_over));
}

void SessionInstance::on_activate(std::function<void()> handler) { on_activate_ = std::move(handler); }

}  // namespace shell::linux_desktop
