/*
 * Runs the cookie-session sign-in against the service: start_login fetches the XSRF cookie and
 * posts the password, verify_2fa posts the second factor, and mint_and_store mints an API token,
 * saves base URL and token in the keychain and reads the user. An AuthFlow carries the client,
 * base URL, Origin and XSRF value between these steps, and the login and two-factor answers may
 * replace the XSRF value. zuna_login finishes at once or parks the flow in a PendingSignIn;
 * zuna_verify_2fa takes it from there and puts it back after a failed code.
 */
#include "zuna/sign_in.hpp"

#include <utility>

#include "shell/json/record.hpp"
#include "zuna/classify.hpp"
#include "zuna/origins.hpp"
#include "shell/text.hpp"
#include "zuna/xsrf.hpp"

namespace zuna {
namespace {

using shell::Err;

constexpr const char* kTokenName = "zuna-timer";
constexpr const char* kTokenAbility = "time:write";
constexpr int kTokenDays = 90;

// The quoted, escaped JSON form of text, so that quotes or backslashes in an e-mail, password or
// code stay inside their string in the hand-built bodies.
std::string json_string(const std::string& text) { return shell::json::write_text(text); }

std::string login_body(const std::string& email, const std::string& password) {
  return "{\"email\":" + json_string(email) + ",\"password\":" + json_string(password) + "}";
}

std::string two_factor_body(const std::string& code, bool remember_device) {
  return "{\"code\":" + json_string(code) + ",\"remember_device\":" + (remember_device ? "true" : "false") + "}";
}

std::string token_body() {
  return std::string("{\"abilities\":[\"") + kTokenAbility + "\"],\"expires_in_days\":" + std::to_string(kTokenDays) +
         ",\"name\":\"" + kTokenName + "\"}";
}

// "Accept", then "Origin", then (all but the first request) "X-XSRF-TOKEN",
// which goes out even when empty.
std::vector<Header> session_headers(const std::string& origin, const std::string* xsrf) {
  std::vector<Header> headers{{"Accept", "application/json"}, {"Origin", origin}};
  if (xsrf) headers.push_back({"X-XSRF-TOKEN", *xsrf});
  return headers;
}

// The Origin is a parameter rather than flow.origin because mint_and_store sends the same request
// with each of its Origin candidates.
HttpRequest post(const AuthFlow& flow, const char* path, const std::string& origin, std::string body) {
  return HttpRequest{.method = HttpRequest::Method::Post,
                     .url = flow.base_url + path,
                     .headers = session_headers(origin, &flow.xsrf),
                     .json_body = std::move(body)};
}

// A new "XSRF-TOKEN" cookie replaces the flow's value, whatever the status.
void refresh_xsrf(AuthFlow& flow, const HttpResponse& response) {
  if (auto xsrf = extract_xsrf(response.set_cookies)) flow.xsrf = std::move(*xsrf);
}

// The body as text: invalid UTF-8 replaced, an unreadable body empty.
std::string body_text(const HttpResponse& response) { return shell::to_valid_utf8(response.body.value_or("")); }

std::string without_trailing_slashes(const std::string& url) { return std::string(trim_trailing_slashes(url)); }

// Maps a refused password step to an error; the body is kept only for 403, 422 and unknown
// statuses, where it can explain the refusal.
ApiError login_failure(std::uint16_t status, std::string body) {
  switch (status) {
    case 401: return ApiError::invalid_credentials();
    case 403: return ApiError::forbidden(std::move(body));
    case 422: return ApiError::validation(std::move(body));
    case 429: return ApiError::too_many_attempts();
    default: return ApiError::unexpected_response(status, std::move(body));
  }
}

// Without a user both fields stay absent, so the reply is
// {"requires_2fa":false,"preferred_lang":null,"user_id":null}; a user that could not be read still
// gives a successful reply.
std::string reply_for(const std::optional<User>& user) {
  LoginResult result;
  if (user) {
    result.preferred_lang = user->preferred_lang;
    result.user_id = user->id;
  }
  return result.serialize();
}

// Mints, stores and reads the user for a flow that the caller owns and
// drops afterwards, whatever the outcome.
shell::runtime::Task<CommandReply> finish_sign_in(AuthFlow flow, keychain::Cache& cache) {
  // The flow is taken by value so that this frame owns it: mint_and_store holds only a reference
  // to it across its awaits.
  auto user = co_await mint_and_store(flow, cache);
  if (!user.ok()) co_return Err{user.error().fmt()};
  co_return reply_for(user.value());
}

}  // namespace

void PendingSignIn::put(AuthFlow flow) {
  // The replaced flow moves into dropped and is destroyed only after the lock is released, so its
  // client is not torn down while mutex_ is held.
  std::optional<AuthFlow> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped = std::exchange(flow_, std::move(flow));
  }
}

std::optional<AuthFlow> PendingSignIn::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(flow_, std::nullopt);
}

std::string LoginResult::serialize() const { return shell::json::write_text(*this); }

shell::runtime::Task<shell::Result<LoginStart, ApiError>> start_login(std::string base_url, std::string app_url,
                                                                      std::string email, std::string password,
                                                                      ClientOptions options) {
  AuthFlow flow;
  flow.base_url = without_trailing_slashes(base_url);
  flow.origin = origin_of(app_url).value_or(guessed_app_origin(flow.base_url));
  flow.client = cookie_client(options);

  // Only the cookies of this answer matter; its status and body are not looked at.
  // Every request is built before its await: g++ 12 destroys temporaries
  // of an awaited expression twice.
  HttpRequest cookie_request{.url = flow.base_url + "/sanctum/csrf-cookie",
                             .headers = session_headers(flow.origin, nullptr),
                             .read_body = false};
  auto cookie = co_await flow.client->send(std::move(cookie_request));
  if (!cookie.ok()) co_return Err{ApiError::from(cookie.error())};
  // No XSRF cookie leaves an empty value, which the later requests still send as the header.
  flow.xsrf = extract_xsrf(cookie.value().set_cookies).value_or("");

  HttpRequest login_request = post(flow, "/login", flow.origin, login_body(email, password));
  auto login = co_await flow.client->send(std::move(login_request));
  if (!login.ok()) co_return Err{ApiError::from(login.error())};
  refresh_xsrf(flow, login.value());
  const std::uint16_t status = login.value().status;
  std::string body = body_text(login.value());
  // Both 200 and 202 count as accepted; any other status is mapped by login_failure.
  if (status != 200 && status != 202) co_return Err{login_failure(status, std::move(body))};

  const auto answer = shell::json::read_text<LoginBody>(body);
  // A body that does not read as LoginBody, an empty one included, counts as no second factor
  // rather than as an error.
  const bool requires_2fa = answer.ok() && answer.value().requires_2fa;
  co_return LoginStart{std::move(flow), requires_2fa};
}

shell::runtime::Task<shell::Result<shell::Unit, ApiError>> verify_2fa(AuthFlow& flow, std::string code,
                                                                     bool remember_device) {
  HttpRequest request = post(flow, "/login/2fa", flow.origin, two_factor_body(code, remember_device));
  auto response = co_await flow.client->send(std::move(request));
  if (!response.ok()) co_return Err{ApiError::from(response.error())};
  refresh_xsrf(flow, response.value());
  const std::uint16_t status = response.value().status;
  std::string body = body_text(response.value());
  // 403 and 429 get their own errors here; every other status is left to classify, whose success
  // value is dropped.
  if (status == 403) co_return Err{ApiError::forbidden(std::move(body))};
  if (status == 429) co_return Err{ApiError::too_many_attempts()};
  auto classified = classify(status, std::move(body));
  if (!classified.ok()) co_return Err{std::move(classified).error()};
  co_return shell::Unit{};
}

shell::runtime::Task<shell::Result<std::optional<User>, ApiError>> mint_and_store(const AuthFlow& flow,
                                                                                  keychain::Cache& cache) {
  // Each candidate Origin is tried in order until one is accepted; 401 moves on to the next, and
  // every other failure ends the step.
  const auto candidates = stateful_origin_candidates(flow.base_url, flow.origin);
  std::optional<std::pair<std::string, std::string>> minted;  // token, origin
  for (const std::string& origin : candidates) {
    HttpRequest request = post(flow, "/api/tokens", origin, token_body());
    auto response = co_await flow.client->send(std::move(request));
    if (!response.ok()) co_return Err{ApiError::from(response.error())};
    const std::uint16_t status = response.value().status;
    std::string body = body_text(response.value());
    if (status == 401) continue;
    if (status == 403) co_return Err{ApiError::invalid_token()};
    if (status == 422) co_return Err{ApiError::validation(std::move(body))};
    if (status < 200 || status > 299) co_return Err{ApiError::unexpected_response(status, std::move(body))};
    auto token = shell::json::read_text<ApiItem<MintedToken>>(body);
    if (!token.ok()) co_return Err{ApiError::unexpected_response(status, token.error() + ": " + body)};
    // The accepting Origin is kept so that the user is read with it too.
    minted.emplace(std::move(token.value().data.token), origin);
    break;
  }
  // Reached when every candidate gave 401, or when there were none.
  if (!minted) co_return Err{ApiError::invalid_token()};

  // The base URL is saved before the token; a failure stops the step, and if the token cannot be
  // saved the base URL stays saved.
  if (auto saved = cache.save_base_url(flow.base_url); !saved.ok()) co_return Err{ApiError::keychain(saved.error())};
  if (auto saved = cache.save_token(minted->first); !saved.ok()) co_return Err{ApiError::keychain(saved.error())};
  // A user that cannot be read is no error: the step still succeeds with nothing.
  co_return co_await fetch_user(flow, minted->second);
}

shell::runtime::Task<std::optional<User>> fetch_user(const AuthFlow& flow, std::string origin) {
  // Sends the flow's XSRF value and the Origin that minted the token on the same cookie session.
  HttpRequest request{.url = flow.base_url + "/api/user", .headers = session_headers(origin, &flow.xsrf)};
  auto response = co_await flow.client->send(std::move(request));
  if (!response.ok()) co_return std::nullopt;
  const std::uint16_t status = response.value().status;
  if (status < 200 || status > 299 || !response.value().body) co_return std::nullopt;
  auto user = shell::json::read_text<ApiItem<User>>(body_text(response.value()));
  if (!user.ok()) co_return std::nullopt;
  co_return std::move(user.value().data);
}

shell::runtime::Task<CommandReply> zuna_login(PendingSignIn& slot, std::string base_url, std::string app_url,
                                              std::string email, std::string password, keychain::Cache& cache,
                                              ClientOptions options) {
  auto started = co_await start_login(std::move(base_url), std::move(app_url), std::move(email),
                                      std::move(password), options);
  if (!started.ok()) co_return Err{started.error().fmt()};
  // The flow waits in the slot for the code; the reply then has only requires_2fa set, with the
  // user fields null.
  if (started.value().requires_2fa) {
    slot.put(std::move(started.value().flow));
    co_return LoginResult{.requires_2fa = true}.serialize();
  }
  co_return co_await finish_sign_in(std::move(started.value().flow), cache);
}

shell::runtime::Task<CommandReply> zuna_verify_2fa(PendingSignIn& slot, std::string code, bool remember_device,
                                                   keychain::Cache& cache) {
  // Taking empties the slot, so a second verify while this one runs finds no flow and gets
  // kNoPendingSignIn.
  std::optional<AuthFlow> flow = slot.take();
  if (!flow) co_return Err{std::string(kNoPendingSignIn)};
  if (auto verified = co_await verify_2fa(*flow, std::move(code), remember_device); !verified.ok()) {
    // After a failed code the flow, with any new XSRF value, goes back so that the user can try
    // another code.
    slot.put(std::move(*flow));
    co_return Err{verified.error().fmt()};
  }
  co_return co_await finish_sign_in(std::move(*flow), cache);
}

}  // namespace zuna
