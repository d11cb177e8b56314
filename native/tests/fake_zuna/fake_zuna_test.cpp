// The service side of the local Zuna service, spoken to with a plain HTTP
// client so that its own rules are checked apart from the program's client.
#include "fake_zuna/fake_zuna.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

namespace {

using fake_zuna::Fault;
using nlohmann::json;

// The value of cookie `name` among the Set-Cookie headers of `res`, which
// this client library hands over percent-decoded already.
std::optional<std::string> set_cookie(const httplib::Result& res, const std::string& name) {
  // Each Set-Cookie header is checked in turn; rfind(..., 0) == 0 is a prefix test. The value runs
  // from after '=' up to the first ';', so "zuna_session=abc; path=/" gives "abc". The caller must
  // pass a result that holds a response, because it is dereferenced without a check.
  for (std::size_t i = 0; i < res->get_header_value_count("Set-Cookie"); ++i) {
    const std::string header = res->get_header_value("Set-Cookie", i);
    if (header.rfind(name + "=", 0) == 0) return header.substr(name.size() + 1, header.find(';') - name.size() - 1);
  }
  return std::nullopt;
}

class FakeZunaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.start());
    // Each test gets its own freshly started service and a client aimed at its base URL.
    client = std::make_unique<httplib::Client>(service.base_url());
  }

  // Opens a session: its cookie header and the decoded XSRF value.
  void open_session() {
    auto res = client->Get("/sanctum/csrf-cookie");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 204);
    // value() throws if the service set no such cookie, which fails the test.
    session = "zuna_session=" + set_cookie(res, "zuna_session").value();
    xsrf = set_cookie(res, "XSRF-TOKEN").value();
  }

  httplib::Result post(const std::string& path, const json& body, httplib::Headers extra = {}) {
    // Headers is a multimap and emplace never replaces an entry. An Origin passed in by the caller
    // is therefore sent alongside the service's own.
    extra.emplace("Cookie", session);
    extra.emplace("X-XSRF-TOKEN", xsrf);
    extra.emplace("Origin", service.base_url());
    auto res = client->Post(path.c_str(), extra, body.dump(), "application/json");
    if (res) {
      // The service may rotate the XSRF value in any response; keeping the newest one keeps the
      // next post valid.
      if (auto rotated = set_cookie(res, "XSRF-TOKEN")) xsrf = *rotated;
    }
    return res;
  }

  httplib::Result login(const std::string& email, const std::string& password = fake_zuna::kDemoPassword) {
    return post("/login", json{{"email", email}, {"password", password}});
  }

  // The token is minted directly by the service, skipping the sign-in steps.
  httplib::Headers bearer() { return {{"Authorization", "Bearer " + service.mint_token_for_demo()}}; }

  fake_zuna::FakeZuna service;
  std::unique_ptr<httplib::Client> client;
  std::string session;
  std::string xsrf;
};

TEST_F(FakeZunaTest, TheSignInNeedsSessionAndXsrfValue) {
  open_session();
  const std::string good_xsrf = xsrf;
  // A forged XSRF value and an unknown session each get 419.
  xsrf = "forged";
  EXPECT_EQ(login(fake_zuna::kDemoEmail)->status, 419);
  xsrf = good_xsrf;
  session = "zuna_session=unknown";
  EXPECT_EQ(login(fake_zuna::kDemoEmail)->status, 419);
}

TEST_F(FakeZunaTest, ThePasswordStep) {
  struct Case {
    json body;
    int status;
  };
  // A wrong password and an unknown email both get 401, while a missing password gets 422. A
  // two-factor account gets 202 with only the requires_2fa flag, and the plain demo account gets
  // 200. Each case opens a fresh session first.
  const Case cases[] = {
      {json{{"email", fake_zuna::kDemoEmail}, {"password", "wrong"}}, 401},
      {json{{"email", "nobody@zuna.test"}, {"password", fake_zuna::kDemoPassword}}, 401},
      {json{{"email", fake_zuna::kDemoEmail}}, 422},
      {json{{"email", fake_zuna::kTwoFactorEmail}, {"password", fake_zuna::kDemoPassword}}, 202},
      {json{{"email", fake_zuna::kDemoEmail}, {"password", fake_zuna::kDemoPassword}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    open_session();
    auto res = post("/login", c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 202) {
      EXPECT_EQ(res->body, R"({"requires_2fa":true})");
    }
  }
}

TEST_F(FakeZunaTest, TheCodeStepAndMinting) {
  open_session();
  ASSERT_EQ(login(fake_zuna::kTwoFactorEmail)->status, 202);
  const json token_request{{"abilities", {"time:write"}}, {"expires_in_days", 90}, {"name", "zuna-timer"}};
  // No token before the code.
  EXPECT_EQ(post("/api/tokens", token_request)->status, 401);
  // A wrong code gets 422, and so does the right code without remember_device; only the right code
  // with the flag gets 204.
  EXPECT_EQ(post("/login/2fa", json{{"code", "999999"}, {"remember_device", false}})->status, 422);
  EXPECT_EQ(post("/login/2fa", json{{"code", fake_zuna::kDemoCode}})->status, 422);
  EXPECT_EQ(post("/login/2fa", json{{"code", fake_zuna::kDemoCode}, {"remember_device", false}})->status, 204);
  // Only from an allowed origin.
  EXPECT_EQ(post("/api/tokens", token_request, {{"Origin", "http://elsewhere.test"}})->status, 401);
  auto minted = post("/api/tokens", token_request);
  ASSERT_EQ(minted->status, 201);
  // The token in the reply is the one the service recorded as the first it minted.
  EXPECT_TRUE(json::parse(minted->body)["data"]["token"] == service.minted_tokens().at(0));

  auto user = client->Get("/api/user", {{"Authorization", "Bearer " + service.minted_tokens().at(0)}});
  ASSERT_EQ(user->status, 200);
  // The bearer token resolves to the account that finished the code step.
  EXPECT_EQ(json::parse(user->body)["data"]["id"], "u-2");
}

TEST_F(FakeZunaTest, ListsArePagedAndNeedAToken) {
  EXPECT_EQ(client->Get("/api/projects")->status, 401);
  service.set_page_size(2);
  // With a page size of 2, page 2 of the name-sorted list holds the third and fourth projects. The
  // colon in "name:asc" is percent-encoded.
  auto res = client->Get("/api/projects?sort=name%3Aasc&page=2", bearer());
  ASSERT_EQ(res->status, 200);
  const json page = json::parse(res->body);
  EXPECT_EQ(page["meta"]["last_page"], 2);
  ASSERT_EQ(page["data"].size(), 2u);
  EXPECT_EQ(page["data"][0]["name"], "Gamma (archived)");
  EXPECT_EQ(page["data"][1]["name"], "Internal");
}

TEST_F(FakeZunaTest, NewEntriesAreValidated) {
  const json valid{{"company_id", "c-1"}, {"project_id", "p-1"}, {"date", "2026-03-02"}, {"hours", 1.25}};
  // Each pair overwrites a single key of the valid body, so every request differs from a valid one
  // in exactly one field. Each must get 422 with a string message and store nothing, after which
  // the untouched body gets 201.
  const std::pair<const char*, json> invalid[] = {
      {"company_id", 7},        {"project_id", "p-404"},  {"date", "02-03-2026"}, {"hours", 0},
      {"hours", "1"},           {"start_time", "25:00"},  {"description", 3},     {"billable", "yes"},
  };
  const auto headers = bearer();
  for (const auto& [key, value] : invalid) {
    SCOPED_TRACE(key);
    json body = valid;
    body[key] = value;
    auto res = client->Post("/api/time-entries", headers, body.dump(), "application/json");
    ASSERT_EQ(res->status, 422);
    EXPECT_TRUE(json::parse(res->body)["message"].is_string());
  }
  EXPECT_TRUE(service.stored_entries().empty());
  EXPECT_EQ(client->Post("/api/time-entries", headers, valid.dump(), "application/json")->status, 201);
}

TEST_F(FakeZunaTest, AnIdempotencyKeyStoresTheEntryOnce) {
  const json entry{{"company_id", "c-1"}, {"project_id", "p-1"}, {"date", "2026-03-02"}, {"hours", 1}};
  auto headers = bearer();
  headers.emplace("X-Idempotency-Key", "k");
  auto first = client->Post("/api/time-entries", headers, entry.dump(), "application/json");
  // A repeat with the same key gets 200 instead of 201 and the same body, and the service keeps a
  // single entry.
  auto again = client->Post("/api/time-entries", headers, entry.dump(), "application/json");
  EXPECT_EQ(first->status, 201);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(first->body, again->body);
  EXPECT_EQ(service.stored_entries().size(), 1u);
}

TEST_F(FakeZunaTest, FaultsApplyToTheirPathPageAndCount) {
  const auto headers = bearer();
  service.set_page_size(1);
  // The fault hits only page 2 and only once, so the third request succeeds.
  service.inject("/api/projects", Fault{.page = 2, .times = 1, .status = 500});
  EXPECT_EQ(client->Get("/api/projects?page=1", headers)->status, 200);
  EXPECT_EQ(client->Get("/api/projects?page=2", headers)->status, 500);
  EXPECT_EQ(client->Get("/api/projects?page=2", headers)->status, 200);

  service.inject("/api/user", Fault{.malformed_json = true});
  auto res = client->Get("/api/user", headers);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(json::parse(res->body, nullptr, false).is_discarded());
  // All three project requests are recorded, the faulted one and both query variants included.
  EXPECT_EQ(service.received("/api/projects").size(), 3u);
}

TEST_F(FakeZunaTest, ABrokenBodyEndsTheConnectionAfterTheHead) {
  // The connection closes after the head, so the client returns no result at all.
  service.inject("/api/projects", Fault{.broken_body = true});
  auto res = client->Get("/api/projects", bearer());
  EXPECT_FALSE(res);
}

TEST(FakeZunaAddresses, OnlyLoopbackAddressesAreServed) {
  const std::pair<const char*, bool> cases[] = {{"127.0.0.1", true}, {"127.1.2.3", true},   {"::1", true},
                                                {"localhost", true}, {"0.0.0.0", false},    {"::", false},
                                                {"10.0.0.1", false}, {"example.com", false}, {"", false}};
  for (const auto& [address, loopback] : cases) {
    EXPECT_EQ(fake_zuna::is_loopback_address(address), loopback) << address;
  }
  fake_zuna::FakeZuna service;
  // Starting on a non-loopback address fails instead of serving.
  EXPECT_FALSE(service.start("0.0.0.0", 0));
}

}  // namespace
