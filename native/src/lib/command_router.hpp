#pragma once

#include <functional>
#include <string>

#include "keychain/credential_store.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/runtime/task.hpp"
#include "zuna/command_reply.hpp"
#include "zuna/records.hpp"
#include "zuna/sign_in.hpp"

namespace timer {

// The bodies of the five service commands and the runtime they run on; the
// application uses the service client's, tests put in their own to observe
// what reaches the service. A body's task is awaited at once, so the
// arguments it refers to live as long as it runs.
struct ServiceCommands {
  using Reply = shell::runtime::Task<zuna::CommandReply>;
  std::function<Reply(zuna::PendingSignIn&, const std::string& base_url, const std::string& app_url,
                      const std::string& email, const std::string& password)>
      login;
  std::function<Reply(zuna::PendingSignIn&, const std::string& code, bool remember_device)> verify_2fa;
  std::function<Reply()> list_projects;
  std::function<Reply(const std::string& date)> list_entries_for_date;
  std::function<Reply(const zuna::TimeEntryInput& input)> create_time_entry;
  // Runs a step of a task on the multi-threaded runtime: its start, and
  // its going on after each wait.
  std::function<void(std::function<void()>)> spawn;
  // The credential store of `zuna_logout` and `zuna_is_authenticated`.
  std::function<keychain::Cache&()> credentials;
};

// The service client's bodies on the process's runtime and credential store.
const ServiceCommands& service_commands();

// The handler of every command request that names no plugin operation: true
// when the name is one of the ten commands (the request is then answered, at
// once or when its task ends), false otherwise.
bool command_router(shell::App& app, shell::CommandRequest& request);

// The same with other service bodies.
bool route_command(shell::App& app, shell::CommandRequest& request, const ServiceCommands& services);

}  // namespace timer
