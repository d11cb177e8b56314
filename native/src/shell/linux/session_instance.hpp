#pragma once

#include <functional>
#include <memory>
#include <string>

namespace shell::linux_desktop {

// Finds the session bus as GLib does, where the session names none (no
// DBUS_SESSION_BUS_ADDRESS and no bus in $XDG_RUNTIME_DIR) by launching one
// through dbus-launch, and names it in the environment for whatever
// connects later in this process and in the programs it starts: nothing
// launches a bus after this. Call it before the termination signals are
// held, so that such a bus and the services that it starts get them
// unblocked, and before the program starts a thread (it sets the
// environment).
void find_session_bus();

// The application's one instance in the user's session: the process that
// holds the application identifier as its well-known name on the session bus.
// Claim it before anything touches the stored data, so that two processes
// never share the web storage or the keyring items.
class SessionInstance {
 public:
  enum class Role {
    // This process holds the name (or runs without a session bus, where it
    // cannot tell, or where nobody could claim the name); it carries on
    // starting.
    first,
    // Another process holds the name and has come forward; this one should
    // end.
    handed_over,
    // Another process holds the name but did not answer (it may be stopped,
    // or its main loop held up); this one must not start beside it.
    unanswered,
  };

  // Claims the name, or asks its holder to come forward and waits for its
  // answer as long as the bus lets a call wait (25 seconds). A holder that
  // went away meanwhile leaves the name to a new attempt.
  static std::unique_ptr<SessionInstance> claim(const std::string& application_id);
  // Gives the name back, at once: a later start becomes the one instance.
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  Role role() const { return role_; }
  // For `unanswered`: which process holds the name and what the bus said.
  const std::string& problem() const { return problem_; }
  // Called on the main thread whenever a later start hands over to this
  // process. Only meaningful for the `first` instance.
  void on_activate(std::function<void()> handler);

 private:
  struct Name;
  SessionInstance(std::unique_ptr<Name> name, Role role, std::string problem = "");

  std::unique_ptr<Name> name_;
  Role role_;
  std::string problem_;
  std::function<void()> on_activate_;
};

}  // namespace shell::linux_desktop
