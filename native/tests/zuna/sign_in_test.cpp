// The sign-in commands against the local Zuna service on loopback.
#include "zuna/sign_in.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "service_fixture.hpp"
#include "shell/runtime/runtime.hpp"

namespace {

using shell::runtime::block_on;

using namespace std::chrono_literals;
using fake_zuna::Fault;
using fake_zuna::kDemoCode;
using fake_zuna::kDemoEmail;
using fake_zuna::kDemoPassword;
using fake_zuna::kTwoFactorEmail;
using keychain::MemoryBackend;

// These are the exact reply texts of the commands: the demo account signs in with Dutch, the
// two-factor account with English, and the reply for a failed user read carries nulls.
constexpr const char* kSignedInNl = R"({"requires_2fa":false,"preferred_lang":"nl","user_id":"u-1"})";
constexpr const char* kSignedInEn = R"({"requires_2fa":false,"preferred_lang":"en","user_id":"u-2"})";
constexpr const char* kSignedInUnknownUser = R"({"requires_2fa":false,"preferred_lang":null,"user_id":null})";
constexpr const char* kCodeNeeded = R"({"requires_2fa":true,"preferred_lang":null,"user_id":null})";

// The session cookie that a request carried.
std::string session_of(const fake_zuna::Received& request) {
  // A request without cookies gives an empty string, and so does one without a session cookie.
  const std::string cookies = request.header("Cookie").value_or("");
  const auto start = cookies.find("zuna_session=");
  if (start == std::string::npos) return {};
  // The 13 skipped characters are the length of "zuna_session=". For "a=1; zuna_session=xyz; b=2",
  // start is 5 and the ';' is at 21, so the length is 21 - 5 - 13 = 3, giving "xyz". Without a
  // later ';', find returns npos, the length wraps to a huge value, and substr takes the rest.
  return cookies.substr(start + 13, cookies.find(';', start) - start - 13);
}

// An injected status and body, and the error text that the step answers.
struct StatusCase {
  int status;
  std::string body;
  std::string expected;
};

class SignInTest : public zuna_test::StoreTest {
 protected:
  // An empty app_url stands for the service's own base URL, so the first origin candidate is one
  // the service allows.
  zuna::CommandReply login(const std::string& email, const std::string& app_url = "",
                           const zuna::ClientOptions& options = {}) {
    return block_on(zuna::zuna_login(slot, service.base_url(), app_url.empty() ? service.base_url() : app_url,
                                     email, kDemoPassword, cache, options));
  }
  zuna::CommandReply verify(const std::string& code, bool remember = false) {
    return block_on(zuna::zuna_verify_2fa(slot, code, remember, cache));
  }

  bool stored_token_is(const std::string& token) { return backend.stored(keychain::kTokenAccount) == token; }
  bool nothing_stored() {
    return !backend.stored(keychain::kTokenAccount) && !backend.stored(keychain::kBaseUrlAccount);
  }

  // The pending two-factor flow, shared by login and verify across calls within one test.
  zuna::PendingSignIn slot;
};

TEST_F(SignInTest, WithoutSecondFactorMintsStoresAndReadsTheUser) {
  const auto reply = login(kDemoEmail);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), kSignedInNl);

  ASSERT_EQ(service.minted_tokens().size(), 1u);
  EXPECT_TRUE(stored_token_is(service.minted_tokens()[0]));
  EXPECT_EQ(backend.stored(keychain::kBaseUrlAccount), service.base_url());
  // A sign-in that needs no code leaves no pending flow behind.
  EXPECT_FALSE(slot.take().has_value());
}

TEST_F(SignInTest, SendsTheRequestsWithTheirHeadersAndBodies) {
  ASSERT_TRUE(login(kDemoEmail).ok());
  const auto requests = service.received();
  ASSERT_EQ(requests.size(), 4u);
  // The order is the cookie request, the password, token minting and the user read.
  const std::string paths[] = {"/sanctum/csrf-cookie", "/login", "/api/tokens", "/api/user"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(requests[i].path, paths[i]);
    EXPECT_EQ(requests[i].header("Accept"), "application/json");
    EXPECT_EQ(requests[i].header("Origin"), service.base_url());
    // The first request cannot carry an XSRF value, because the value comes from the cookie that
    // its reply sets.
    EXPECT_EQ(requests[i].header("X-XSRF-TOKEN").has_value(), i > 0);
    EXPECT_FALSE(requests[i].header("Authorization").has_value());
    // The cookie session of the first reply carries all later requests.
    if (i > 0) {
      EXPECT_EQ(session_of(requests[i]), session_of(requests[1]));
    }
  }
  EXPECT_EQ(requests[1].body, R"({"email":"demo@zuna.test","password":"demo-password"})");
  // The minting body asks for write access to time entries with a 90-day expiry.
  EXPECT_EQ(requests[2].body, R"({"abilities":["time:write"],"expires_in_days":90,"name":"zuna-timer"})");
}

TEST_F(SignInTest, WithSecondFactorWaitsForTheCodeWithoutStoringAnything) {
  const auto pending = login(kTwoFactorEmail);
  ASSERT_TRUE(pending.ok()) << pending.error();
  EXPECT_EQ(pending.value(), kCodeNeeded);
  // Nothing reaches the credential store until the code step has minted a token.
  EXPECT_TRUE(nothing_stored());
  EXPECT_TRUE(service.received("/api/tokens").empty());

  const auto reply = verify(kDemoCode, true);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), kSignedInEn);
  // The code and the remember flag form the body of the second step.
  EXPECT_EQ(service.received("/login/2fa").at(0).body, R"({"code":"123456","remember_device":true})");
  EXPECT_TRUE(stored_token_is(service.minted_tokens().at(0)));
  EXPECT_FALSE(slot.take().has_value());
}

// The service rotates its XSRF value when it refuses a code; the retry only
// passes when it sends the new value on the same session.
TEST_F(SignInTest, ARejectedCodeKeepsTheFlowForARetryWithTheNewXsrfValue) {
  ASSERT_TRUE(login(kTwoFactorEmail).ok());
  const auto rejected = verify("000000");
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error(),
            R"(validatiefout: {"message":"The provided two factor authentication code was invalid."})");

  const auto reply = verify(kDemoCode);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), kSignedInEn);
  const auto attempts = service.received("/login/2fa");
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_NE(attempts[0].header("X-XSRF-TOKEN"), attempts[1].header("X-XSRF-TOKEN"));
  EXPECT_EQ(session_of(attempts[0]), session_of(attempts[1]));
}

TEST_F(SignInTest, ACodeWithoutPendingSignInSendsNothing) {
  const auto reply = verify(kDemoCode);
  ASSERT_FALSE(reply.ok());
  // The check happens before any request, so the service receives nothing.
  EXPECT_EQ(reply.error(), "Geen actieve login-sessie");
  EXPECT_TRUE(service.received().empty());
}

TEST_F(SignInTest, TheTwoFactorStatusTable) {
  const StatusCase cases[] = {
      {403, "nope", "geweigerd: nope"},
      {429, "slow down", "te veel pogingen \u2014 even wachten en opnieuw proberen"},
      {401, "", "ongeldig of verlopen token"},
      {503, "", "netwerkfout: server tijdelijk niet bereikbaar (503)"},
      {500, "boom", "onverwachte API-respons (500): boom"},
  };
  // One pending flow serves all five failures below, because each failed code step puts it back
  // into the slot.
  ASSERT_TRUE(login(kTwoFactorEmail).ok());
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.status);
    // times = 1 makes each fault apply to exactly one attempt.
    service.inject("/login/2fa", Fault{.times = 1, .status = c.status, .body = c.body});
    const auto reply = verify(kDemoCode);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.expected);
  }
  // Every failure put the flow back.
  EXPECT_TRUE(verify(kDemoCode).ok());
}

TEST_F(SignInTest, ThePasswordStatusTable) {
  const StatusCase cases[] = {
      {401, "{}", "ongeldige inloggegevens"},
      {403, "blocked", "geweigerd: blocked"},
      {422, "", "validatiefout: "},
      {429, "", "te veel pogingen \u2014 even wachten en opnieuw proberen"},
      {201, "{}", "onverwachte API-respons (201): {}"},
      {204, "", "onverwachte API-respons (204): "},
      {502, "gateway", "onverwachte API-respons (502): gateway"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.status);
    service.inject("/login", Fault{.times = 1, .status = c.status, .body = c.body});
    const auto reply = login(kDemoEmail);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.expected);
  }
  // No failed password step goes on to minting or stores anything.
  EXPECT_TRUE(service.received("/api/tokens").empty());
  EXPECT_TRUE(nothing_stored());
}

TEST_F(SignInTest, AWrongPasswordLeavesAPendingFlowAlone) {
  ASSERT_TRUE(login(kTwoFactorEmail).ok());
  // The wrong password fails on its own without touching the slot, so the earlier flow can still
  // be completed.
  const auto reply = block_on(zuna::zuna_login(slot, service.base_url(), "", kDemoEmail, "wrong", cache));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "ongeldige inloggegevens");
  EXPECT_TRUE(verify(kDemoCode).ok());
}

// A 200 or 202 whose body does not say that a code is needed goes straight
// on to minting.
TEST_F(SignInTest, AnAcceptedPasswordWithoutRequires2faGoesOnToMinting) {
  const std::pair<int, std::string> answers[] = {{200, ""}, {200, "{}"}, {202, R"({"requires_2fa":"yes"})"}, {202, "not json"}};
  for (const auto& [status, body] : answers) {
    SCOPED_TRACE(body);
    service.inject("/login", Fault{.times = 1, .status = status, .body = body});
    const auto before = service.received("/api/tokens").size();
    // The service never really signed this session in, so minting is refused.
    EXPECT_EQ(login(kDemoEmail).error(), "ongeldig of verlopen token");
    EXPECT_GT(service.received("/api/tokens").size(), before);
  }
  // None of these answers started a two-factor flow.
  EXPECT_FALSE(slot.take().has_value());
}

TEST_F(SignInTest, TheBaseUrlIsUsedAndStoredWithoutTrailingSlashes) {
  const auto reply =
      block_on(zuna::zuna_login(slot, service.base_url() + "///", service.base_url(), kDemoEmail, kDemoPassword,
                                cache));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(backend.stored(keychain::kBaseUrlAccount), service.base_url());
  // The trimmed base URL produces a single slash in the target.
  EXPECT_EQ(service.received().at(0).target, "/sanctum/csrf-cookie");
}

TEST_F(SignInTest, AnUnusableBaseUrlFailsAtTheFirstRequest) {
  // Empty text, whitespace and a URL without a scheme all fail in the client, before any request,
  // and the client's error gets the network prefix.
  for (const std::string base_url : {"", "   ", "zuna.test/api"}) {
    SCOPED_TRACE(base_url);
    const auto reply = block_on(zuna::zuna_login(slot, base_url, "", kDemoEmail, kDemoPassword, cache));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().rfind("netwerkfout: builder error", 0), 0u) << reply.error();
  }
}

TEST_F(SignInTest, TheFirstRequestMayFailWithoutCookiesAndTheSignInGoesOn) {
  // The fault drops the cookies along with the normal answer, so the later requests carry no
  // session.
  service.inject("/sanctum/csrf-cookie", Fault{.times = 1, .status = 404, .body = ""});
  const auto reply = login(kDemoEmail);
  // Without a session the service refuses the password step with its own status.
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().rfind("onverwachte API-respons (419)", 0), 0u) << reply.error();
  // The password step was still sent despite the failed first request.
  EXPECT_EQ(service.received("/login").size(), 1u);
}

TEST_F(SignInTest, TheOriginWalkTriesTheNextCandidateOnlyAfter401) {
  // Candidates: the given web-application origin, then the API's own origin,
  // which is the only one the service allows.
  const auto reply = login(kDemoEmail, "http://app.zuna.test/time-entries/");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), kSignedInNl);
  const auto attempts = service.received("/api/tokens");
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].header("Origin"), "http://app.zuna.test");
  EXPECT_EQ(attempts[1].header("Origin"), service.base_url());
  EXPECT_EQ(service.received("/api/user").at(0).header("Origin"), service.base_url());
  EXPECT_TRUE(stored_token_is(service.minted_tokens().at(0)));
}

TEST_F(SignInTest, EveryCandidateRefusedWith401IsAnInvalidToken) {
  service.set_allowed_origins({"http://elsewhere.test"});
  const auto reply = login(kDemoEmail, "http://app.zuna.test");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "ongeldig of verlopen token");
  // Each of the two candidates was tried once before the walk gave up.
  EXPECT_EQ(service.received("/api/tokens").size(), 2u);
  EXPECT_TRUE(nothing_stored());
}

TEST_F(SignInTest, MintingStopsAtTheFirstAnswerThatIsNot401) {
  struct Case {
    Fault fault;
    std::string expected_start;
  };
  // A 403 maps to the same text as a 401 but ends the walk at once. A reply that cannot be read
  // reports the reader's error followed by the body. The delay of 3 seconds outlasts the 1-second
  // time-out.
  const Case cases[] = {
      {Fault{.times = 1, .status = 403}, "ongeldig of verlopen token"},
      {Fault{.times = 1, .status = 422, .body = "bad"}, "validatiefout: bad"},
      {Fault{.times = 1, .status = 500, .body = "oops"}, "onverwachte API-respons (500): oops"},
      {Fault{.times = 1, .status = 200, .body = R"({"token":"t"})"},
       "onverwachte API-respons (200): missing field `data` at line 1 column 13: {\"token\":\"t\"}"},
      {Fault{.times = 1, .status = 201, .body = R"({"data":{}})"},
       "onverwachte API-respons (201): missing field `token` at line 1 column 10: {\"data\":{}}"},
      // No head within the time-out: a transport failure ends the walk.
      {Fault{.times = 1, .delay = 3s}, "netwerkfout: error sending request for url ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_start);
    // Clearing first makes sure only this case's fault is active.
    service.clear_faults();
    service.inject("/api/tokens", c.fault);
    const auto before = service.received("/api/tokens").size();
    const auto reply = login(kDemoEmail, "http://app.zuna.test", {.timeout = 1s});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().rfind(c.expected_start, 0), 0u) << reply.error();
    // Exactly one minting request per case shows that no second candidate was tried.
    EXPECT_EQ(service.received("/api/tokens").size(), before + 1);
    EXPECT_TRUE(nothing_stored());
  }
}

TEST_F(SignInTest, AFailingBaseUrlWriteStoresNothing) {
  // The base URL is written before the token. Its failure ends the sign-in before any token write
  // is attempted.
  backend.fail(MemoryBackend::Op::Write, keychain::kBaseUrlAccount, "locked");
  const auto reply = login(kDemoEmail);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "keychain-fout: locked");
  EXPECT_TRUE(nothing_stored());
  EXPECT_EQ(backend.count(MemoryBackend::Op::Write, keychain::kTokenAccount), 0);
}

TEST_F(SignInTest, AFailingTokenWriteLeavesTheBaseUrlStored) {
  backend.fail(MemoryBackend::Op::Write, keychain::kTokenAccount, "locked");
  const auto reply = login(kDemoEmail);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "keychain-fout: locked");
  // A failed token write does not remove the base URL that was already written.
  EXPECT_EQ(backend.stored(keychain::kBaseUrlAccount), service.base_url());
  EXPECT_FALSE(backend.stored(keychain::kTokenAccount).has_value());
}

TEST_F(SignInTest, AFailedMintingAfterTheCodeEndsThePendingSignIn) {
  ASSERT_TRUE(login(kTwoFactorEmail).ok());
  service.inject("/api/tokens", Fault{.times = 1, .status = 403});
  // Unlike a refused code, a failed minting after the code consumes the flow. The second attempt
  // finds no pending sign-in.
  EXPECT_EQ(verify(kDemoCode).error(), "ongeldig of verlopen token");
  EXPECT_EQ(verify(kDemoCode).error(), "Geen actieve login-sessie");
}

TEST_F(SignInTest, AFailingUserReadStillSignsIn) {
  // These are a refusal, unreadable JSON, a body that breaks off, and an id of the wrong type.
  // Each one affects only the user read, which comes after the token is stored.
  const Fault faults[] = {Fault{.times = 1, .status = 401}, Fault{.times = 1, .malformed_json = true},
                          Fault{.times = 1, .broken_body = true},
                          Fault{.times = 1, .status = 200, .body = R"({"data":{"id":7}})"}};
  for (const Fault& fault : faults) {
    service.inject("/api/user", fault);
    const auto reply = login(kDemoEmail);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), kSignedInUnknownUser);
    // Each pass mints a new token, so back() holds the token of this pass.
    EXPECT_TRUE(stored_token_is(service.minted_tokens().back()));
  }
}

TEST_F(SignInTest, ASecondSignInNeedingACodeReplacesTheFirst) {
  ASSERT_TRUE(login(kTwoFactorEmail).ok());
  ASSERT_TRUE(login(kTwoFactorEmail).ok());
  ASSERT_TRUE(verify(kDemoCode).ok());
  const auto logins = service.received("/login");
  // The code step uses the session of the second /login, which shows that the later flow replaced
  // the earlier one.
  EXPECT_EQ(session_of(service.received("/login/2fa").at(0)), session_of(logins.at(1)));
}

TEST_F(SignInTest, ASignInWithoutCodeLeavesAnOlderPendingFlow) {
  ASSERT_TRUE(login(kTwoFactorEmail).ok());
  ASSERT_EQ(login(kDemoEmail).value(), kSignedInNl);
  const auto reply = verify(kDemoCode);
  ASSERT_TRUE(reply.ok()) << reply.error();
  // The English reply belongs to the two-factor account, so the older flow survived the sign-in
  // that needed no code.
  EXPECT_EQ(reply.value(), kSignedInEn);
}

// Waits until the service has received `count` requests on `path`.
void wait_for_requests(const fake_zuna::FakeZuna& service, const std::string& path, std::size_t count) {
  while (service.received(path).size() < count) std::this_thread::sleep_for(5ms);
}

// A code step takes the flow out of the slot for the whole of its request,
// so an overlapping second step finds nothing.
TEST_F(SignInTest, OverlappingCodeStepsCannotShareOneFlow) {
  ASSERT_TRUE(login(kTwoFactorEmail).ok());
  // A held fault keeps the request open until release_held(), so the first step is still running
  // while the second one starts.
  service.inject("/login/2fa", Fault{.times = 1, .held = true});
  // Two threads let the blocked first step and the second step run at the same time.
  shell::runtime::Runtime runtime(2);
  std::promise<zuna::CommandReply> first;
  runtime.spawn([&] { first.set_value(verify(kDemoCode)); });
  // The wait polls with no limit, and it ensures that the first step has taken the flow before the
  // second one starts.
  wait_for_requests(service, "/login/2fa", 1);

  std::promise<zuna::CommandReply> second;
  runtime.spawn([&] { second.set_value(verify(kDemoCode)); });
  EXPECT_EQ(second.get_future().get().error(), "Geen actieve login-sessie");
  service.release_held();
  const auto reply = first.get_future().get();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), kSignedInEn);
  // The second step never reached the service.
  EXPECT_EQ(service.received("/login/2fa").size(), 1u);
}

// A sign-in that puts a new flow in while a code step runs is replaced by
// the returning flow when that step fails.
TEST_F(SignInTest, AFailingCodeStepPutsItsFlowBackOverANewerSignIn) {
  ASSERT_TRUE(login(kTwoFactorEmail).ok());
  // The code is refused with 422, but only after the test releases the held request.
  service.inject("/login/2fa", Fault{.times = 1, .status = 422, .body = "wrong code", .held = true});
  shell::runtime::Runtime runtime(2);
  std::promise<zuna::CommandReply> step;
  runtime.spawn([&] { step.set_value(verify("000000")); });
  wait_for_requests(service, "/login/2fa", 1);

  std::promise<zuna::CommandReply> newer;
  runtime.spawn([&] { newer.set_value(login(kTwoFactorEmail)); });
  // The newer sign-in finishes while the first step is still held, putting its own flow into the
  // slot.
  EXPECT_EQ(newer.get_future().get().value(), kCodeNeeded);
  service.release_held();
  EXPECT_EQ(step.get_future().get().error(), "validatiefout: wrong code");

  ASSERT_TRUE(verify(kDemoCode).ok());
  const auto logins = service.received("/login");
  // Request at(1) is the final successful code step. It carries the session of the first login,
  // which shows that the failing step overwrote the newer flow.
  EXPECT_EQ(session_of(service.received("/login/2fa").at(1)), session_of(logins.at(0)));
}

}  // namespace
