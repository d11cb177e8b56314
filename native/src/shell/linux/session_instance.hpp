#pragma once

#include <functional>
#include <memory>
#include <string>

namespace shell::linux_desktop {

// The application's one instance in the user's session: the process that
// holds the application identifier as its well-known name on the session bus.
// Claim it before anything touches the stored data, so that two processes
// never share the web storage or the keyring items.
class SessionInstance {
 public:
  enum class Role {
    // This process holds the name (or runs without a session bus, where it
    // cannot tell); it carries on starting.
    first,
    // Another process holds the name and has been asked to come forward;
    // this one should end.
    handed_over,
  };

  // Claims the name; a failure to claim it counts as `first`, so that a
  // broken bus never keeps the application from starting.
  static std::unique_ptr<SessionInstance> claim(const std::string& application_id);
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  Role role() const { return role_; }
  // Called on the main thread whenever a later start hands over to this
  // process. Only meaningful for the `first` instance.
  void on_activate(std::function<void()> handler);

 private:
  struct Name;
  SessionInstance(std::unique_ptr<Name> name, Role role);

  std::unique_ptr<Name> name_;
  Role role_;
  std::function<void()> on_activate_;
};

}  // namespace shell::linux_desktop
