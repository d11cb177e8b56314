// The bearer calls against the local Zuna service on loopback.
#include "zuna/bearer_calls.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <future>

#include "service_fixture.hpp"
#include "shell/runtime/runtime.hpp"
#include "support/loopback.hpp"

namespace {

using shell::runtime::block_on;

using namespace std::chrono_literals;
using fake_zuna::Fault;
using nlohmann::json;

class BearerCallsTest : public zuna_test::StoreTest {
 protected:
  // Signs in after the base fixture's setup, so every call below carries a token; the first test
  // expects it to be the service's first minted token.
  void SetUp() override {
    StoreTest::SetUp();
    sign_in_directly();
  }

  // The `page` values of the list requests received on `path`, in order.
  std::vector<std::string> pages_requested(const std::string& path) {
    std::vector<std::string> pages;
    // Takes what follows the last "page=", which is the final query parameter in the targets these
    // calls send, so "...&page=3" gives "3".
    for (const auto& r : service.received(path)) pages.push_back(r.target.substr(r.target.rfind("page=") + 5));
    return pages;
  }

  // One fixed entry to book. When client_uuid is given, the create tests expect it as both the
  // X-Idempotency-Key header and the client_uuid body field. Without it, neither is sent.
  static zuna::TimeEntryInput input(std::optional<std::string> client_uuid = std::nullopt) {
    return zuna::TimeEntryInput{.company_id = "c-1",
                                .project_id = "p-1",
                                .date = "2026-03-02",
                                .hours = 1.5,
                                .description = "Review",
                                .client_uuid = std::move(client_uuid)};
  }
};

TEST_F(BearerCallsTest, ListsTheProjectsWithoutArchivedOnesInTheServiceOrder) {
  const auto reply = block_on(zuna::zuna_list_projects(cache));
  ASSERT_TRUE(reply.ok()) << reply.error();
  // The reply is the call's JSON text. Only unarchived projects remain, in the order the service
  // sent them, and null fields are written out rather than left out.
  EXPECT_EQ(reply.value(),
            R"([{"id":"p-1","company_id":"c-1","company_name":"Zuna Demo","name":"Alpha",)"
            R"("default_description":"Development","color":"#3366ff","archived_at":null},)"
            R"({"id":"p-2","company_id":"c-1","company_name":"Zuna Demo","name":"Beta",)"
            R"("default_description":null,"color":"#22aa55","archived_at":null},)"
            R"({"id":"p-4","company_id":"c-1","company_name":null,"name":"Internal",)"
            R"("default_description":null,"color":null,"archived_at":null}])");

  const auto request = service.received("/api/projects").at(0);
  // The colon of name:asc goes out percent-encoded as %3A, and the first request asks for page 1.
  EXPECT_EQ(request.target, "/api/projects?sort=name%3Aasc&page=1");
  EXPECT_TRUE(request.header("Authorization") == "Bearer " + service.minted_tokens().at(0));
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("X-Zuna-Client"), "timer");
}

// Only a missing archived_at counts as not archived: an empty string archives as surely as a date
// does. Kept projects stay in input order.
TEST_F(BearerCallsTest, AProjectWithAnEmptyArchivedAtIsArchived) {
  const std::vector<zuna::Project> projects = {{.id = "a", .archived_at = ""},
                                               {.id = "b"},
                                               {.id = "c", .archived_at = "2026-01-01"},
                                               {.id = "d"}};
  const auto kept = zuna::filter_archived_projects(projects);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, "b");
  EXPECT_EQ(kept[1].id, "d");
}

TEST_F(BearerCallsTest, ListsTheEntriesOfOneDay) {
  // Two entries on different days. The query names the same day as both date_from and date_to, so
  // only e-2 comes back.
  service.add_entries({json{{"id", "e-1"}, {"company_id", "c-1"}, {"project_id", "p-1"}, {"date", "2026-03-01"},
                            {"hours", 1}},
                       json{{"id", "e-2"}, {"company_id", "c-1"}, {"project_id", "p-2"}, {"date", "2026-03-02"},
                            {"hours", 2}, {"user_id", "u-9"}, {"extra", {{"nested", json::array({1, 2})}}}}});
  const auto reply = block_on(zuna::zuna_list_entries_for_date("2026-03-02", cache));
  ASSERT_TRUE(reply.ok()) << reply.error();
  // Only the known fields are kept, in a fixed order. Hours 2 is written as 2.0, absent fields
  // become null, billable defaults to false and the unknown "extra" object is dropped.
  EXPECT_EQ(reply.value(),
            R"([{"id":"e-2","company_id":"c-1","project_id":"p-2","user_id":"u-9","date":"2026-03-02",)"
            R"("hours":2.0,"start_time":null,"end_time":null,"description":null,"billable":false}])");
  EXPECT_EQ(service.received("/api/time-entries").at(0).target,
            "/api/time-entries?date_from=2026-03-02&date_to=2026-03-02&sort=date%3Aasc&page=1");
}

TEST_F(BearerCallsTest, FollowsThePagesUpToFifty) {
  struct Case {
    unsigned projects;
    std::size_t expected_requests;
  };
  // With one project a page the count of projects is the count of pages.
  const Case cases[] = {{1, 1}, {3, 3}, {80, 50}};
  // The third case runs past the cap: 80 one-project pages stop after page 50, with 50 projects
  // returned.
  service.set_page_size(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.projects);
    service.set_projects({});
    service.add_generated_projects(c.projects);
    // received accumulates across cases, so each case counts only the requests after before.
    const auto before = service.received("/api/projects").size();
    const auto projects = block_on(zuna::fetch_all_pages<zuna::Project>("/api/projects", {}, cache));
    ASSERT_TRUE(projects.ok()) << projects.error().fmt();
    ASSERT_EQ(projects.value().size(), c.expected_requests);
    const auto pages = pages_requested("/api/projects");
    ASSERT_EQ(pages.size() - before, c.expected_requests);
    for (std::size_t i = 0; i < c.expected_requests; ++i) {
      // Pages are asked for in order from 1, and projects arrive in page order as gp-0, gp-1 and
      // so on.
      EXPECT_EQ(pages[before + i], std::to_string(i + 1));
      EXPECT_EQ(projects.value()[i].id, "gp-" + std::to_string(i));
    }
  }
}

// Only the newest page's meta.last_page decides whether to go on. With none on page 2, or an empty
// or null meta, fetching stops after page 2 even though page 1 announced four. Empty data alone
// does not stop it, as the last case shows.
TEST_F(BearerCallsTest, EachPageDecidesWhetherAnotherFollows) {
  struct Case {
    std::string second_page;
    std::size_t expected_requests;
  };
  const Case cases[] = {
      {R"({"data":[]})", 2},
      {R"({"data":[],"meta":null})", 2},
      {R"({"data":[],"meta":{}})", 2},
      // Page 1 said three pages; page 2 says two.
      {R"({"data":[],"meta":{"last_page":2}})", 2},
      // Page 2 keeps four pages, page 3 then says three.
      {R"({"data":[],"meta":{"last_page":4}})", 3},
  };
  service.set_page_size(1);
  service.set_projects({});
  service.add_generated_projects(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_page);
    // Faults are cleared each round, so a previous case's page-2 answer does not linger.
    service.clear_faults();
    // Page 1 of the real list says last_page 4.
    service.inject("/api/projects", Fault{.page = 2, .status = 200, .body = c.second_page});
    service.inject("/api/projects", Fault{.page = 3, .status = 200, .body = R"({"data":[],"meta":{"last_page":3}})"});
    const auto before = service.received("/api/projects").size();
    ASSERT_TRUE(block_on(zuna::fetch_all_pages<zuna::Project>("/api/projects", {}, cache)).ok());
    EXPECT_EQ(service.received("/api/projects").size() - before, c.expected_requests);
  }
}

// A failure on page 2 loses page 1's results too. The call answers only the error, which names the
// status and the body, or the JSON reader's message and position.
TEST_F(BearerCallsTest, AFailureOnAnyPageFailsTheWholeList) {
  struct Case {
    Fault fault;
    std::string expected;
  };
  const Case cases[] = {
      {Fault{.page = 2, .status = 401}, "ongeldig of verlopen token"},
      {Fault{.page = 2, .status = 429}, "netwerkfout: te veel verzoeken \u2014 later opnieuw proberen"},
      {Fault{.page = 1, .status = 404, .body = "not here"}, "onverwachte API-respons (404): not here"},
      {Fault{.page = 2, .status = 200, .body = "<html>"},
       "onverwachte API-respons (200): expected value at line 1 column 1: <html>"},
      {Fault{.page = 1, .status = 204, .body = ""},
       "onverwachte API-respons (200): EOF while parsing a value at line 1 column 0: "},
      {Fault{.page = 2, .status = 200, .body = R"({"data":[{"id":17}]})"},
       R"(onverwachte API-respons (200): invalid type: integer `17`, expected a string at line 1 column 17: {"data":[{"id":17}]})"},
      // The head arrived, the body broke off: no body, so the reader fails.
      {Fault{.page = 2, .broken_body = true},
       "onverwachte API-respons (200): EOF while parsing a value at line 1 column 0: "},
  };
  // One project per page ensures there is a page 2 for the faults aimed at it.
  service.set_page_size(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    service.clear_faults();
    service.inject("/api/projects", c.fault);
    const auto reply = block_on(zuna::zuna_list_projects(cache));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.expected);
  }
}

// The reader's message gives the column where the truncated JSON ends, and the whole received body
// follows it.
TEST_F(BearerCallsTest, AMalformedPageNamesTheReaderMessageAndTheBody) {
  service.inject("/api/time-entries", Fault{.malformed_json = true});
  const auto reply = block_on(zuna::zuna_list_entries_for_date("2026-03-02", cache));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(),
            R"(onverwachte API-respons (200): EOF while parsing a value at line 1 column 24: {"data": [{"id": "p-1", )");
}

// Booking twice with key k-1 sends two POSTs, but the service stores one entry. It answers both
// with the same JSON, including the id and user_id it assigned.
TEST_F(BearerCallsTest, CreatesAnEntryOncePerIdempotencyKey) {
  const auto first = block_on(zuna::zuna_create_time_entry(input("k-1"), cache));
  const auto again = block_on(zuna::zuna_create_time_entry(input("k-1"), cache));
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(first.value(),
            R"({"id":"te-1","company_id":"c-1","project_id":"p-1","user_id":"u-1","date":"2026-03-02","hours":1.5,)"
            R"("start_time":null,"end_time":null,"description":"Review","billable":false})");
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(service.stored_entries().size(), 1u);

  const auto posts = service.received("/api/time-entries");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].header("X-Idempotency-Key"), "k-1");
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
  // The body carries the key again as client_uuid, after the input's own fields.
  EXPECT_EQ(posts[0].body,
            R"({"company_id":"c-1","project_id":"p-1","date":"2026-03-02","hours":1.5,"description":"Review",)"
            R"("billable":false,"client_uuid":"k-1"})");
}

// Without a key each booking is a new entry, and neither the header nor the client_uuid field is
// sent.
TEST_F(BearerCallsTest, CreatesWithoutIdempotencyKeyEachTime) {
  ASSERT_TRUE(block_on(zuna::zuna_create_time_entry(input(), cache)).ok());
  ASSERT_TRUE(block_on(zuna::zuna_create_time_entry(input(), cache)).ok());
  EXPECT_EQ(service.stored_entries().size(), 2u);
  const auto post = service.received("/api/time-entries").at(0);
  EXPECT_FALSE(post.header("X-Idempotency-Key").has_value());
  EXPECT_EQ(post.body.find("client_uuid"), std::string::npos);
}

// Each case must fail with its own text. 25 hours reaches the service and comes back as its 422
// validation body. A 201 without a data wrapper is unreadable, and 403 reads as a bad token.
TEST_F(BearerCallsTest, CreateFailures) {
  struct Case {
    zuna::TimeEntryInput input;
    std::optional<Fault> fault;
    std::string expected;
  };
  zuna::TimeEntryInput too_long = input();
  too_long.hours = 25;
  const Case cases[] = {
      {too_long, std::nullopt,
       R"(validatiefout: {"message":"The hours field must be greater than 0 and at most 24."})"},
      {input(), Fault{.status = 201, .body = R"({"id":"x"})"},
       R"(onverwachte API-respons (201): missing field `data` at line 1 column 10: {"id":"x"})"},
      {input(), Fault{.status = 403}, "ongeldig of verlopen token"},
      {input(), Fault{.status = 503, .body = "busy"}, "netwerkfout: server tijdelijk niet bereikbaar (503)"},
      // The service stores the entry, but the answer breaks off.
      {input(), Fault{.broken_body = true},
       "onverwachte API-respons (201): EOF while parsing a value at line 1 column 0: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    service.clear_faults();
    if (c.fault) service.inject("/api/time-entries", *c.fault);
    const auto reply = block_on(zuna::zuna_create_time_entry(c.input, cache));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.expected);
  }
  // Only the broken-body case is said to store its entry, and the count confirms that none of the
  // others did.
  EXPECT_EQ(service.stored_entries().size(), 1u);
}

// A create answered with 200 still succeeds. The entry inside data is returned with missing fields
// filled in as null or false, and hours written as 2.0.
TEST_F(BearerCallsTest, ASuccessfulCreateMayAnswer200) {
  service.inject("/api/time-entries",
                 Fault{.status = 200,
                       .body = R"({"data":{"id":"e","company_id":"c","project_id":"p","date":"d","hours":2}})"});
  const auto reply = block_on(zuna::zuna_create_time_entry(input(), cache));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(),
            R"({"id":"e","company_id":"c","project_id":"p","user_id":null,"date":"d","hours":2.0,)"
            R"("start_time":null,"end_time":null,"description":null,"billable":false})");
}

// The page asks for projects and the day's entries together, and may book
// at the same time; each call has its own client and only shares the store.
TEST_F(BearerCallsTest, CallsRunSideBySideOnTheRuntime) {
  // Eight rounds of three calls on four workers. Each call blocks its worker with block_on, and
  // each reply goes to its own promise at 3*i plus the call's offset.
  constexpr int kRounds = 8;
  std::vector<std::promise<zuna::CommandReply>> replies(3 * kRounds);
  {
    shell::runtime::Runtime runtime(4);
    for (int i = 0; i < kRounds; ++i) {
      runtime.spawn([&, i] { replies[3 * i].set_value(block_on(zuna::zuna_list_projects(cache))); });
      runtime.spawn([&, i] {
        replies[3 * i + 1].set_value(block_on(zuna::zuna_list_entries_for_date("2026-03-02", cache)));
      });
      runtime.spawn([&, i] {
        // Each round uses a distinct key, so every create stores a new entry: eight in all.
        replies[3 * i + 2].set_value(block_on(zuna::zuna_create_time_entry(input("k-" + std::to_string(i)), cache)));
      });
    }
    // Waiting on every future inside the block keeps the runtime alive until all replies are in.
    // Its destructor runs only after that.
    for (auto& reply : replies) {
      const auto result = reply.get_future().get();
      EXPECT_TRUE(result.ok()) << result.error();
    }
  }
  EXPECT_EQ(service.stored_entries().size(), static_cast<std::size_t>(kRounds));
}

// Commands never wait for a free worker: with a single one, a booking is
// answered while two lists wait on a service that never answers. How soon
// it was answered is printed, not judged.
TEST_F(BearerCallsTest, ACreateIsAnsweredWhileListsWaitOnAStalledServiceWithOneWorker) {
  // The lists go to a loopback listener that never answers, through a store of their own. The
  // booking uses the fixture's cache and the working service.
  testing_support::StalledService stalled;
  keychain::MemoryBackend stalled_backend;
  keychain::Cache stalled_cache{stalled_backend};
  ASSERT_TRUE(stalled_cache.save_base_url(stalled.base_url()).ok());
  ASSERT_TRUE(stalled_cache.save_token("t").ok());

  std::promise<zuna::CommandReply> projects, entries, created;
  {
    // With one worker, the create can only be answered if the two waiting lists do not hold that
    // worker.
    shell::runtime::Runtime runtime(1);
    const auto on_runtime = [&runtime](std::function<void()> step) { runtime.spawn(std::move(step)); };
    // Builds the callback that moves a command's reply into the given promise. The promises are
    // declared outside the runtime's block, so they outlive every callback.
    const auto into = [](std::promise<zuna::CommandReply>& reply) {
      return [&reply](zuna::CommandReply answer) { reply.set_value(std::move(answer)); };
    };
    const auto started = std::chrono::steady_clock::now();
    shell::runtime::start_on(on_runtime, zuna::zuna_list_projects(stalled_cache), into(projects));
    shell::runtime::start_on(on_runtime, zuna::zuna_list_entries_for_date("2026-03-02", stalled_cache), into(entries));
    shell::runtime::start_on(on_runtime, zuna::zuna_create_time_entry(input("k-1"), cache), into(created));

    auto booking = created.get_future();
    auto lists = std::array{projects.get_future(), entries.get_future()};
    // Up to 20 s for the booking; the lists are then checked without waiting and must still be
    // pending.
    const bool booked_meanwhile = booking.wait_for(20s) == std::future_status::ready;
    const auto answered_after = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(booked_meanwhile) << "the booking waited behind the lists";
    for (auto& list : lists) EXPECT_EQ(list.wait_for(0s), std::future_status::timeout) << "a list was answered";
    if (booked_meanwhile) {
      std::printf("[ timing ] create answered %.1f ms after the three commands started, both lists still waiting\n",
                  std::chrono::duration<double, std::milli>(answered_after).count());
    }

    // Every command ends before the runtime does.
    const std::string stalled_url = stalled.base_url();
    // Closing the listener resets the connections queued in its backlog, so both lists fail at
    // once with a network error naming the stalled URL. rfind at position 0 tests for that prefix.
    stalled.close();
    for (auto& list : lists) {
      const auto reply = list.get();
      const std::string error = reply.ok() ? "<answered>" : reply.error();
      EXPECT_EQ(error.rfind("netwerkfout: error sending request for url (" + stalled_url, 0), 0u) << error;
    }
    const auto booked = booking.get();
    EXPECT_TRUE(booked.ok()) << booked.error();
  }
  // Only the fixture's service stores entries, and it got exactly the one booking.
  EXPECT_EQ(service.stored_entries().size(), 1u);
}

// Every command refuses before any request leaves, whichever of base URL and token is missing, so
// the running service must see no request at all.
TEST(BearerCallsSignedOut, NothingIsSentWithoutTokenOrBaseUrl) {
  fake_zuna::FakeZuna service;
  ASSERT_TRUE(service.start());
  // Nothing stored, only a base URL, only a token.
  for (const int stored : {0, 1, 2}) {
    keychain::MemoryBackend backend;
    keychain::Cache cache{backend};
    if (stored == 1) {
      ASSERT_TRUE(cache.save_base_url(service.base_url()).ok());
    } else if (stored == 2) {
      ASSERT_TRUE(cache.save_token("t").ok());
    }
    const std::string not_logged_in = "niet ingelogd \u2014 geen token in de keychain";
    EXPECT_EQ(block_on(zuna::zuna_list_projects(cache)).error(), not_logged_in);
    EXPECT_EQ(block_on(zuna::zuna_list_entries_for_date("2026-03-02", cache)).error(), not_logged_in);
    // An empty TimeEntryInput still gets the sign-in error, not a validation one.
    EXPECT_EQ(block_on(zuna::zuna_create_time_entry(zuna::TimeEntryInput{}, cache)).error(), not_logged_in);
  }
  EXPECT_TRUE(service.received().empty());
}

// A failing read of the token account comes back as a keychain error carrying the backend's own
// message.
TEST(BearerCallsSignedOut, AStoreThatCannotBeReadIsAKeychainError) {
  keychain::MemoryBackend backend;
  backend.fail(keychain::MemoryBackend::Op::Read, keychain::kTokenAccount, "locked");
  keychain::Cache cache{backend};
  EXPECT_EQ(block_on(zuna::zuna_list_projects(cache)).error(), "keychain-fout: locked");
}

TEST(BearerCallsTransport, ConnectionRefusedIsANetworkError) {
  keychain::MemoryBackend backend;
  keychain::Cache cache{backend};
  const std::string base_url = zuna_test::refused_base_url();
  // The base URL is saved with a trailing slash, yet the expected URL has a single slash before
  // api, so the two are joined without doubling it. Only the expected prefix is compared, leaving
  // whatever follows free.
  ASSERT_TRUE(cache.save_base_url(base_url + "/").ok());
  ASSERT_TRUE(cache.save_token("t").ok());
  const auto reply = block_on(zuna::zuna_list_projects(cache));
  ASSERT_FALSE(reply.ok());
  const std::string expected =
      "netwerkfout: error sending request for url (" + base_url + "/api/projects?sort=name%3Aasc&page=1)"
      " \u2192 Couldn't connect to server";
  EXPECT_EQ(reply.error().substr(0, expected.size()), expected);
}

TEST_F(BearerCallsTest, ATimeOutBeforeTheHeadIsANetworkError) {
  // A 300 ms limit against a 3 s delay before the head. The error chain names the URL, then the
  // time-out, then at least one further cause.
  service.inject("/api/time-entries", Fault{.delay = 3s});
  const auto reply = block_on(zuna::zuna_list_entries_for_date("2026-03-02", cache, {.timeout = 300ms}));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().rfind("netwerkfout: error sending request for url (", 0), 0u) << reply.error();
  EXPECT_NE(reply.error().find(") \u2192 operation timed out \u2192 "), std::string::npos) << reply.error();
}

// The time-out leaves the head ample time even on a loaded machine.
TEST_F(BearerCallsTest, ABodyThatOutlastsTheTimeOutIsAnEmptyBody) {
  // Here the head arrives but the body stalls past the 1500 ms limit. What was read counts as an
  // empty body, so the JSON reader fails at column 0.
  service.inject("/api/time-entries", Fault{.body_stall = 4s});
  const auto reply = block_on(zuna::zuna_list_entries_for_date("2026-03-02", cache, {.timeout = 1500ms}));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "onverwachte API-respons (200): EOF while parsing a value at line 1 column 0: ");
}

}  // namespace
