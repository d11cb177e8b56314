// The HTTP clients against the local Zuna service on loopback.
#include "zuna/http_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "fake_zuna/fake_zuna.hpp"
#include "service_fixture.hpp"

namespace {

using shell::runtime::block_on;

using namespace std::chrono_literals;
using fake_zuna::Fault;
using zuna::HttpRequest;

// Each test gets a fresh fake service, started in SetUp, so received requests never carry over
// from another test.
class HttpClientTest : public zuna_test::ServiceTest {};

// A plain http client has no cookie store. It adds its own identity headers to those the request
// gives.
TEST_F(HttpClientTest, SendsTheProgramIdentityAndTheRequestHeaders) {
  auto client = zuna::http();
  HttpRequest request{.url = service.base_url() + "/api/user",
                      .headers = {{"Accept", "application/json"}, {"Origin", "http://app.test"}}};
  ASSERT_TRUE(block_on(client->send(request)).ok());

  const auto sent = service.received("/api/user").at(0);
  EXPECT_EQ(sent.header("User-Agent"), "zuna-timer/1.0.2");
  EXPECT_EQ(sent.header("X-Zuna-Client"), "timer");
  EXPECT_EQ(sent.header("Accept"), "application/json");
  EXPECT_EQ(sent.header("Origin"), "http://app.test");
  // No Cookie header is sent, because this client keeps no cookies.
  EXPECT_EQ(sent.header("Cookie"), std::nullopt);
}

// This runs without the fake service, which would parse the head and could not show how an empty
// value is written on the wire.
TEST(HttpClient, SendsAHeaderWithAnEmptyValue) {
  zuna_test::RawHeadCapture capture;
  auto client = zuna::http();
  ASSERT_TRUE(block_on(client->send({.url = capture.base_url() + "/login", .headers = {{"X-XSRF-TOKEN", ""}}})).ok());
  // The name is followed directly by the colon and the line end, with no space after the colon.
  EXPECT_NE(capture.head().find("\r\nX-XSRF-TOKEN:\r\n"), std::string::npos) << capture.head();
}

TEST_F(HttpClientTest, AHeaderOfTheRequestReplacesTheClientDefault) {
  auto client = zuna::http();
  ASSERT_TRUE(
      block_on(client->send({.url = service.base_url() + "/api/user", .headers = {{"x-zuna-client", "other"}}})).ok());
  const auto sent = service.received("/api/user").at(0);
  int count = 0;
  // Header names are compared without regard to case, so the lowercase request header replaces the
  // default instead of adding a second one.
  for (const auto& [name, value] : sent.headers) count += strcasecmp(name.c_str(), "X-Zuna-Client") == 0;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sent.header("X-Zuna-Client"), "other");
}

TEST_F(HttpClientTest, FormEncodesTheQueryPairsInOrder) {
  auto client = zuna::http();
  HttpRequest request{.url = service.base_url() + "/api/time-entries",
                      .query = {{"date_from", "2026-03-01"}, {"sort", "date:asc"}, {"q", "a b&c=d/é"}, {"page", "1"}}};
  ASSERT_TRUE(block_on(client->send(request)).ok());
  EXPECT_EQ(service.received("/api/time-entries").at(0).target,
            "/api/time-entries?date_from=2026-03-01&sort=date%3Aasc&q=a+b%26c%3Dd%2F%C3%A9&page=1");
}

TEST_F(HttpClientTest, PostsAJsonBodyWithItsContentType) {
  auto client = zuna::http();
  HttpRequest request{.method = HttpRequest::Method::Post,
                      .url = service.base_url() + "/api/time-entries",
                      .json_body = R"({"a":1})"};
  const auto response = block_on(client->send(request));
  ASSERT_TRUE(response.ok());
  // A 401 answer is still a successful send, because send fails only when the transfer itself
  // fails.
  EXPECT_EQ(response.value().status, 401);
  const auto sent = service.received("/api/time-entries").at(0);
  EXPECT_EQ(sent.method, "POST");
  // A JSON body brings its own Content-Type even though the request names no headers.
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.body, R"({"a":1})");
}

TEST_F(HttpClientTest, GivesStatusBodyAndSetCookieValues) {
  auto client = zuna::http();
  const auto response = block_on(client->send({.url = service.base_url() + "/sanctum/csrf-cookie"}));
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response.value().status, 204);
  // The body of a 204 is present but empty. That differs from the absent body of a broken
  // transfer.
  EXPECT_EQ(response.value().body, "");
  ASSERT_EQ(response.value().set_cookies.size(), 2u);
  // rfind with start position 0 tests for a prefix. The Set-Cookie values keep the order in which
  // the response listed them.
  EXPECT_EQ(response.value().set_cookies[0].rfind("zuna_session=", 0), 0u);
  EXPECT_EQ(response.value().set_cookies[1].rfind("XSRF-TOKEN=", 0), 0u);
}

// The session cookie set by the first response must come back with the
// second one, or the service refuses the sign-in with 419.
TEST_F(HttpClientTest, OnlyTheCookieClientKeepsCookies) {
  // Both kinds of client run against the same service, so the check reads the latest /api/user
  // request with back().
  for (const bool keeps_cookies : {true, false}) {
    SCOPED_TRACE(keeps_cookies ? "cookie_client" : "http");
    auto client = keeps_cookies ? zuna::cookie_client() : zuna::http();
    ASSERT_TRUE(block_on(client->send({.url = service.base_url() + "/sanctum/csrf-cookie"})).ok());
    ASSERT_TRUE(block_on(client->send({.url = service.base_url() + "/api/user"})).ok());
    EXPECT_EQ(service.received("/api/user").back().header("Cookie").has_value(), keeps_cookies);
  }
}

TEST_F(HttpClientTest, EachCookieClientHasItsOwnStore) {
  auto first = zuna::cookie_client();
  auto second = zuna::cookie_client();
  ASSERT_TRUE(block_on(first->send({.url = service.base_url() + "/sanctum/csrf-cookie"})).ok());
  ASSERT_TRUE(block_on(second->send({.url = service.base_url() + "/api/user"})).ok());
  // The second client never saw the cookies set for the first one, so its request goes out without
  // them.
  EXPECT_FALSE(service.received("/api/user").back().header("Cookie").has_value());
}

TEST_F(HttpClientTest, ConnectionRefusedIsATransportFailureNamingTheUrl) {
  // The refused URL comes from a port that the fake service held and then released.
  const std::string url = zuna_test::refused_base_url() + "/api/user";
  const auto response = block_on(zuna::http()->send({.url = url}));
  ASSERT_FALSE(response.ok());
  // The message names the full URL. The transport's own reason is given as the first cause.
  EXPECT_EQ(response.error().message, "error sending request for url (" + url + ")");
  ASSERT_FALSE(response.error().causes.empty());
  EXPECT_EQ(response.error().causes[0], "Couldn't connect to server");
}

TEST_F(HttpClientTest, ATimeOutBeforeTheHeadIsATransportFailure) {
  // A 2-second delay before the head, against a time-out of 200 ms.
  service.inject("/api/user", Fault{.delay = 2s});
  auto client = zuna::http({.timeout = 200ms});
  const auto response = block_on(client->send({.url = service.base_url() + "/api/user"}));
  ASSERT_FALSE(response.ok());
  // Only the prefix is compared here, because the URL text carries the port chosen for this test.
  EXPECT_EQ(response.error().message.rfind("error sending request for url (", 0), 0u);
  ASSERT_FALSE(response.error().causes.empty());
  EXPECT_EQ(response.error().causes[0], "operation timed out");
}

// Once the head has arrived the request counts as answered: a body that
// breaks off, or that outlasts the time-out, reads as no body at all.
TEST_F(HttpClientTest, ABodyThatBreaksOffOrStallsAfterTheHeadIsNoBody) {
  // The stall of 4 seconds outlasts the client's 1.5-second time-out. The broken body ends before
  // its announced length.
  const Fault faults[] = {Fault{.broken_body = true}, Fault{.body_stall = 4s}};
  for (const Fault& fault : faults) {
    // Clearing first makes sure each pass sees only its own fault.
    service.clear_faults();
    service.inject("/api/user", fault);
    auto client = zuna::http({.timeout = 1500ms});
    const auto response = block_on(client->send({.url = service.base_url() + "/api/user"}));
    ASSERT_TRUE(response.ok());
    // 401 is the fake service's answer to an unauthenticated user read, so the head came through
    // unchanged.
    EXPECT_EQ(response.value().status, 401);
    EXPECT_FALSE(response.value().body.has_value());
  }
}

TEST_F(HttpClientTest, AUrlWithoutSchemeIsRefusedBeforeAnythingIsSent) {
  // Empty, path-only and host-without-scheme URLs all fail in the same way, and none of them names
  // the URL in its message.
  for (const std::string url : {"", "/api/user", "127.0.0.1/api/user"}) {
    SCOPED_TRACE(url);
    const auto response = block_on(zuna::http()->send({.url = url}));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message, "builder error");
  }
  // The refusal happens before any connection is made, so the service has received nothing.
  EXPECT_TRUE(service.received().empty());
}

TEST_F(HttpClientTest, AHeaderValueWithLineBreaksIsRefusedBeforeAnythingIsSent) {
  // These are CR LF, a lone LF, an embedded NUL (built with an explicit length so it is not cut
  // short) and DEL. Each would let a value break out of its header line.
  const std::string values[] = {"a\r\nX-Evil: 1", "a\nb", std::string("a\0b", 3), "a\x7f"};
  for (const std::string& value : values) {
    const auto response =
        block_on(zuna::http()->send({.url = service.base_url() + "/api/user", .headers = {{"X-XSRF-TOKEN", value}}}));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message, "builder error");
  }
  // A tab is allowed inside a value.
  EXPECT_TRUE(block_on(zuna::http()->send({.url = service.base_url() + "/api/user", .headers = {{"X", "a\tb"}}})).ok());
  // Only the request with the tab reached the service.
  EXPECT_EQ(service.received().size(), 1u);
}

TEST_F(HttpClientTest, AnotherSchemeThanHttpIsRefused) {
  const auto response = block_on(zuna::http()->send({.url = "file:///etc/passwd"}));
  ASSERT_FALSE(response.ok());
  // Unlike the schemeless cases, this builder error names the URL.
  EXPECT_EQ(response.error().message, "builder error for url (file:///etc/passwd)");
}

TEST_F(HttpClientTest, FollowsUpToTenRedirects) {
  // With times = 1, the first request is redirected to /api/user and the fault is then used up.
  service.inject("/api/time-entries", Fault{.times = 1, .status = 302, .location = "/api/user"});
  const auto followed = block_on(zuna::http()->send({.url = service.base_url() + "/api/time-entries"}));
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.value().status, 401);
  EXPECT_EQ(service.received("/api/user").size(), 1u);

  // This fault has no count, so every request to /api/projects redirects back to itself.
  service.inject("/api/projects", Fault{.status = 302, .location = "/api/projects"});
  const std::string url = service.base_url() + "/api/projects";
  const auto endless = block_on(zuna::http()->send({.url = url}));
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().message, "error following redirect for url (" + url + ")");
  // Eleven requests reached the service: the original one plus ten followed redirects. The client
  // then gives up instead of sending the eleventh redirect.
  EXPECT_EQ(service.received("/api/projects").size(), 11u);
}

// How often the thread that drives the transfers has given up the processor
// (each wake-up after a wait counts one), read from /proc.
std::optional<long> network_thread_switches() {
  // Every thread of this process is listed under /proc/self/task, and the network thread is found
  // by the name in its comm file.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    // getline from the temporary stream reads just the first line, which holds the thread name
    // without its newline.
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != "zuna-network") continue;
    std::ifstream status(task.path() / "status");
    // Leading spaces after the colon are skipped by std::stol. A thread without that line falls
    // through to the next thread.
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
  }
  // No thread carries the name, for example before any client has started one.
  return std::nullopt;
}

TEST_F(HttpClientTest, WithNoTransferLeftTheNetworkThreadSleepsUntilTheNextOne) {
  auto client = zuna::http();
  ASSERT_TRUE(block_on(client->send({.url = service.base_url() + "/api/user"})).ok());
  // The answer arrives while the thread still hands the transfer back; it
  // has gone to sleep once its count holds still for a moment.
  std::optional<long> before;
  // The loop ends when two reads taken 100 ms apart agree. When both reads are nullopt they also
  // agree, and the assertion below then reports the missing thread.
  for (auto now = network_thread_switches(); now != before; now = network_thread_switches()) {
    before = now;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(before.has_value()) << "no network thread";
  // Long enough for a periodic wake-up of a second to show at least twice.
  std::this_thread::sleep_for(2500ms);
  // Comparing the optionals also fails if the thread has gone away in the meantime.
  EXPECT_EQ(network_thread_switches(), before) << "the idle network thread woke up";
  // A new request must still go through, which shows that the sleeping thread wakes for new work.
  ASSERT_TRUE(block_on(client->send({.url = service.base_url() + "/api/user"})).ok());
}

}  // namespace
