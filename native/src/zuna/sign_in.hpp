#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "keychain/credential_store.hpp"
#include "shell/json/record.hpp"
#include "shell/result.hpp"
#include "shell/runtime/task.hpp"
#include "zuna/api_error.hpp"
#include "zuna/command_reply.hpp"
#include "zuna/http_client.hpp"
#include "zuna/records.hpp"

namespace zuna {

// One sign-in in progress: its cookie-keeping client, the service base URL
// (trailing "/" removed), the web-application origin and the current XSRF
// value (empty when the service set none).
struct AuthFlow {
  std::shared_ptr<HttpClient> client{};
  std::string base_url{};
  std::string origin{};
  std::string xsrf{};
};

// The pending sign-in slot: holds a flow only while a two-factor step is
// pending. The lock is held only to put a flow in or take it out, never
// across a request, so overlapping steps cannot share one flow.
class PendingSignIn {
 public:
  // Puts `flow` in; a flow already waiting there is dropped.
  void put(AuthFlow flow);
  // Takes the waiting flow out, leaving the slot empty.
  std::optional<AuthFlow> take();

 private:
  std::mutex mutex_;
  std::optional<AuthFlow> flow_;
};

// The answer of both sign-in commands.
struct LoginResult {
  bool requires_2fa = false;
  std::optional<std::string> preferred_lang{};
  std::optional<std::string> user_id{};

  // Compact JSON with exactly these three keys in this order; absent is null.
  std::string serialize() const;
};

constexpr auto describe(std::type_identity<LoginResult>) {
  using namespace shell::json;
  return record<LoginResult>("LoginResult", defaulted("requires_2fa", &LoginResult::requires_2fa),
                             optional("preferred_lang", &LoginResult::preferred_lang),
                             optional("user_id", &LoginResult::user_id));
}

struct LoginStart {
  AuthFlow flow{};
  bool requires_2fa = false;
};

// The password step: opens the cookie session and signs in.
shell::runtime::Task<shell::Result<LoginStart, ApiError>> start_login(std::string base_url, std::string app_url,
                                                                      std::string email, std::string password,
                                                                      ClientOptions options = {});

// The two-factor step; may replace the flow's XSRF value, also on failure.
// `flow` must outlive the task.
shell::runtime::Task<shell::Result<shell::Unit, ApiError>> verify_2fa(AuthFlow& flow, std::string code,
                                                                     bool remember_device);

// Mints a token, trying the Origin candidates in order, stores base URL and
// token, and reads the user. Gives the user, or nothing when it could not be read.
// `flow` must outlive the task.
shell::runtime::Task<shell::Result<std::optional<User>, ApiError>> mint_and_store(
    const AuthFlow& flow, keychain::Cache& cache = keychain::process_cache());

// Reads the signed-in user on the cookie session; any failure gives nothing.
// `flow` must outlive the task.
shell::runtime::Task<std::optional<User>> fetch_user(const AuthFlow& flow, std::string origin);

// The bodies of the commands `zuna_login` and `zuna_verify_2fa`: the
// serialised LoginResult or the error text.
shell::runtime::Task<CommandReply> zuna_login(PendingSignIn& slot, std::string base_url, std::string app_url,
                                              std::string email, std::string password,
                                              keychain::Cache& cache = keychain::process_cache(),
                                              ClientOptions options = {});
shell::runtime::Task<CommandReply> zuna_verify_2fa(PendingSignIn& slot, std::string code, bool remember_device,
                                                   keychain::Cache& cache = keychain::process_cache());

// The answer of a two-factor step without a pending sign-in.
inline constexpr const char* kNoPendingSignIn = "Geen actieve login-sessie";

}  // namespace zuna
