/*
 * Supplies the route with its concrete service operations. service_commands builds, once, a table
 * of callables that forward to the sign-in, two-factor, project, entry and time-entry calls, a
 * task spawner backed by a runtime that lives for the process, and the keychain cache accessor.
 * command_router hands that table to route_command for every command request, so the routing stays
 * separate from the calls it makes.
 */
#include "lib/command_router.hpp"
#include "shell/runtime/runtime.hpp"
#include "zuna/bearer_calls.hpp"

namespace timer {
namespace {

// Created on first use and never destroyed: at exit, unfinished service
// commands are dropped rather than waited for.
shell::runtime::Runtime& service_runtime() {
  static auto* runtime = new shell::runtime::Runtime();
  return *runtime;
}

}  // namespace

const ServiceCommands& service_commands() {
  // Aggregate initialisation is positional: the lambdas must stay in the order of ServiceCommands'
  // members, or a call would reach the wrong operation or fail to compile.
  static const ServiceCommands commands{
      [](zuna::PendingSignIn& slot, const std::string& base_url, const std::string& app_url, const std::string& email,
         const std::string& password) { return zuna::zuna_login(slot, base_url, app_url, email, password); },
      [](zuna::PendingSignIn& slot, const std::string& code, bool remember) {
        return zuna::zuna_verify_2fa(slot, code, remember);
      },
      [] { return zuna::zuna_list_projects(); },
      [](const std::string& date) { return zuna::zuna_list_entries_for_date(date); },
      [](const zuna::TimeEntryInput& input) { return zuna::zuna_create_time_entry(input); },
      [](std::function<void()> task) { service_runtime().spawn(std::move(task)); },
      []() -> keychain::Cache& { return keychain::process_cache(); },
  };
  return commands;
}

bool command_router(shell::App& app, shell::CommandRequest& request) {
  return route_command(app, request, service_commands());
}

}  // namespace timer
