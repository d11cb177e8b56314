#include "shell/linux/session_instance.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <optional>

#include "shell/linux/gobject_ptr.hpp"

namespace shell::linux_desktop {

// GApplication owns the name with "do not queue" and, in a later process,
// checks that the holder answers on org.gtk.Application.
struct SessionInstance::Name {
  GObjectPtr<GApplication> application;
};

namespace {

// A holder that ends while it is asked (a quit) leaves the name to the next
// attempt; a few attempts cover starts and ends that come in a row.
constexpr int claim_attempts = 3;

class CallError {
 public:
  CallError() = default;
  CallError(const CallError&) = delete;
  CallError& operator=(const CallError&) = delete;
  ~CallError() { clear(); }

  GError** out() { return &error_; }
  void clear() { g_clear_error(&error_); }
  // A call that the holder never answered, as opposed to one that a holder
  // which is going away refused.
  bool unanswered() const { return g_error_matches(error_, G_IO_ERROR, G_IO_ERROR_TIMED_OUT); }
  std::string text() const { return error_ ? error_->message : "no answer"; }

 private:
  GError* error_ = nullptr;
};

GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply_type) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

// The unique name of the connection that holds `name`, if one does.
std::optional<std::string> holder_of(GDBusConnection* bus, const std::string& name) {
  GVariant* reply = ask_bus(bus, "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"));
  if (!reply) return std::nullopt;
  const gchar* holder = nullptr;
  g_variant_get(reply, "(&s)", &holder);
  std::string result = holder;
  g_variant_unref(reply);
  return result;
}

// "process 1234", or the connection when the bus cannot tell its process.
std::string process_behind(GDBusConnection* bus, const std::string& connection) {
  GVariant* reply = ask_bus(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", connection.c_str()),
                            G_VARIANT_TYPE("(u)"));
  if (!reply) return "connection " + connection;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return "process " + std::to_string(pid);
}

// Where GApplication exports its interfaces: the identifier with its dots as
// slashes ("app.zunaworks.timer" at "/app/zunaworks/timer").
std::string object_path_of(std::string application_id) {
  std::replace(application_id.begin(), application_id.end(), '.', '/');
  std::replace(application_id.begin(), application_id.end(), '-', '_');
  return "/" + application_id;
}

// Asks the holder of the name to come forward, as GApplication's own
// activation does, but waits for its answer: a holder that is going away
// drops the request, and this start must then not end as if it had been
// heard.
bool activate_holder(GDBusConnection* bus, const std::string& application_id, CallError& error) {
  GVariant* reply = g_dbus_connection_call_sync(bus, application_id.c_str(), object_path_of(application_id).c_str(),
                                                "org.gtk.Application", "Activate", g_variant_new("(a{sv})", nullptr),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

}  // namespace

void find_session_bus() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address) g_setenv("DBUS_SESSION_BUS_ADDRESS", address, TRUE);
  g_free(address);
}

SessionInstance::SessionInstance(std::unique_ptr<Name> name, Role role, std::string problem)
    : name_(std::move(name)), role_(role), problem_(std::move(problem)) {
  if (role_ != Role::first) return;
  g_signal_connect(name_->application.get(), "activate",
                   G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto& handler = static_cast<SessionInstance*>(self)->on_activate_;
                     if (handler) handler();
                   }),
                   this);
}

SessionInstance::~SessionInstance() {
  if (!name_) return;
  GApplication* application = name_->application.get();
  g_signal_handlers_disconnect_by_data(application, this);
  // GApplication, as it goes, first stops answering and then gives the name
  // back with a call that it only queues: a start in between would find the
  // name held by a process that refuses it. Given back here and confirmed by
  // the bus, the name is free before this process stops answering.
  if (!g_application_get_is_registered(application) || g_application_get_is_remote(application)) return;
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  if (!bus) return;
  GVariant* reply = ask_bus(bus, "ReleaseName", g_variant_new("(s)", g_application_get_application_id(application)),
                            G_VARIANT_TYPE("(u)"));
  if (reply) g_variant_unref(reply);
}

std::unique_ptr<SessionInstance> SessionInstance::claim(const std::string& application_id) {
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  CallError failure;
  for (int attempt = 1;; ++attempt) {
    auto name = std::make_unique<Name>();
    name->application = GObjectPtr<GApplication>::adopt(g_application_new(application_id.c_str(),
                                                                          G_APPLICATION_DEFAULT_FLAGS));
    GApplication* application = name->application.get();
    failure.clear();
    if (g_application_register(application, nullptr, failure.out())) {
      if (!g_application_get_is_remote(application))
        return std::unique_ptr<SessionInstance>(new SessionInstance(std::move(name), Role::first));
      if (activate_holder(bus.get(), application_id, failure))
        return std::unique_ptr<SessionInstance>(new SessionInstance(nullptr, Role::handed_over));
    }
    const auto holder = bus ? holder_of(bus.get(), application_id) : std::nullopt;
    if (!holder && attempt < claim_attempts) continue;
    // Nobody holds the name that this process could not claim (the bus
    // refuses it to everyone): starting makes no second instance.
    if (!holder) return std::unique_ptr<SessionInstance>(new SessionInstance(std::move(name), Role::first));
    if (failure.unanswered() || attempt == claim_attempts) {
      return std::unique_ptr<SessionInstance>(new SessionInstance(
          nullptr, Role::unanswered,
          "another instance (" + process_behind(bus.get(), *holder) + ") holds " + application_id +
              " on the session bus but does not answer: " + failure.text()));
    }
  }
}

void SessionInstance::on_activate(std::function<void()> handler) { on_activate_ = std::move(handler); }

}  // namespace shell::linux_desktop
