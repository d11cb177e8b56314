/*
 * Fetches and creates the service's records over bearer-token calls and turns the outcomes into
 * command replies. Each call reads the base URL and token from the keychain cache, builds a fresh
 * cookie-less client and goes through send_and_read, which classifies the status with handle
 * before parsing the 2xx body as JSON. fetch_all_pages repeats that once per page and appends each
 * page's data until the page's meta announces no more or kMaxPages is reached. The zuna_ command
 * bodies turn these results into JSON text or error text, either through reply or directly.
 */
#include "zuna/bearer_calls.hpp"

#include <algorithm>

#include "shell/json/record.hpp"
#include "zuna/classify.hpp"

namespace zuna {
namespace {

using shell::Err;

// Added after the client's default headers; a default with one of these names is skipped rather
// than sent twice.
std::vector<Header> bearer_headers(const std::string& token) {
  return {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
}

// Sends one bearer request and reads its 2xx body as T. A body that does not
// read is reported with `expected_status`, whatever 2xx status came.
template <typename T>
Task<shell::Result<T, ApiError>> send_and_read(HttpClient& client, HttpRequest request,
                                               std::uint16_t expected_status) {
  auto response = co_await client.send(std::move(request));
  if (!response.ok()) co_return Err{ApiError::from(response.error())};
  // Non-2xx statuses become an ApiError here, before any parse, so a 422 reports its validation
  // body rather than a parse failure.
  auto body = handle(response.value().status, std::move(response.value().body));
  if (!body.ok()) co_return Err{body.error()};
  auto read = shell::json::read_text<T>(body.value());
  // The raw body is appended to the parse error, so the message shows what actually came back.
  if (!read.ok()) co_return Err{ApiError::unexpected_response(expected_status, read.error() + ": " + body.value())};
  co_return std::move(read.value());
}

template <typename T>
CommandReply reply(shell::Result<T, ApiError> result) {
  // An error becomes its fmt() text and a success is written back as JSON text, matching
  // CommandReply's two sides.
  if (!result.ok()) return Err{result.error().fmt()};
  return shell::json::write_text(result.value());
}

}  // namespace

template <typename Record>
Task<shell::Result<std::vector<Record>, ApiError>> fetch_all_pages(std::string path, QueryPairs fixed,
                                                                   keychain::Cache& cache, ClientOptions options) {
  // Credentials are read once for all pages; if they fail, no request is sent at all.
  auto credentials = keychain::credentials(cache);
  if (!credentials.ok()) co_return Err{credentials.error()};
  const auto& [base_url, token] = credentials.value();
  auto client = http(options);

  std::vector<Record> records;
  // The loop has no exit condition of its own; it ends only through a co_return below.
  for (std::uint32_t page = 1;; ++page) {
    // The fixed pairs are copied into every request and the page number goes last, e.g.
    // sort=name:asc&page=2 for the second page of projects.
    HttpRequest request{.url = base_url + path, .headers = bearer_headers(token), .query = fixed};
    request.query.emplace_back("page", std::to_string(page));
    auto read = co_await send_and_read<ApiPage<Record>>(*client, std::move(request), 200);
    if (!read.ok()) co_return Err{read.error()};

    ApiPage<Record>& list_page = read.value();
    // Example: last_page 3 with 25 records on page 1 reserves 75; last_page 80 is capped to 50
    // pages, so 1250.
    if (page == 1 && list_page.meta) {
      // Room for the pages announced (at most 50 as large as this one), so
      // that a long list is not moved around while it grows.
      records.reserve(std::min(list_page.meta->last_page, kMaxPages) * list_page.data.size());
    }
    std::move(list_page.data.begin(), list_page.data.end(), std::back_inserter(records));
    // Example: on page 50 the loop stops even if last_page is 60, and a page without meta ends the
    // list after that page.
    const bool more = page < kMaxPages && list_page.meta && list_page.meta->last_page > page;
    if (!more) co_return std::move(records);
  }
}

// The template is defined only in this file, so these two record types are the only ones other
// files can fetch.
template Task<shell::Result<std::vector<Project>, ApiError>> fetch_all_pages<Project>(std::string, QueryPairs,
                                                                                      keychain::Cache&, ClientOptions);
template Task<shell::Result<std::vector<TimeEntry>, ApiError>> fetch_all_pages<TimeEntry>(std::string, QueryPairs,
                                                                                          keychain::Cache&,
                                                                                          ClientOptions);

std::vector<Project> filter_archived_projects(std::vector<Project> projects) {
  // erase_if keeps the remaining projects in their original order.
  std::erase_if(projects, [](const Project& p) { return p.archived_at.has_value(); });
  return projects;
}

Task<shell::Result<TimeEntry, ApiError>> create_time_entry(TimeEntryInput input, keychain::Cache& cache,
                                                           ClientOptions options) {
  auto credentials = keychain::credentials(cache);
  if (!credentials.ok()) co_return Err{credentials.error()};
  const auto& [base_url, token] = credentials.value();
  auto client = http(options);

  HttpRequest request{.method = HttpRequest::Method::Post,
                      .url = base_url + "/api/time-entries",
                      .headers = bearer_headers(token),
                      .json_body = shell::json::write_text(input)};
  // Without client_uuid no key is sent; with it, a repeated post carries the same key.
  if (input.client_uuid) request.headers.push_back({"X-Idempotency-Key", *input.client_uuid});
  // 201 is only the status named in a parse-failure message; any 2xx body is still read.
  auto created = co_await send_and_read<ApiItem<TimeEntry>>(*client, std::move(request), 201);
  if (!created.ok()) co_return Err{created.error()};
  co_return std::move(created.value().data);
}

Task<CommandReply> zuna_list_projects(keychain::Cache& cache, ClientOptions options) {
  // Built before the await: g++ 12 mishandles temporaries of an awaited expression.
  std::string path = "/api/projects";
  QueryPairs sorted = {{"sort", "name:asc"}};
  auto projects = co_await fetch_all_pages<Project>(std::move(path), std::move(sorted), cache, options);
  // The project list passes through the archive filter before being written, which is why reply is
  // not used here.
  if (!projects.ok()) co_return Err{projects.error().fmt()};
  co_return shell::json::write_text(filter_archived_projects(std::move(projects.value())));
}

Task<CommandReply> zuna_list_entries_for_date(std::string date, keychain::Cache& cache, ClientOptions options) {
  std::string path = "/api/time-entries";
  // The same date as both bounds limits the list to that one day.
  QueryPairs of_the_day = {{"date_from", date}, {"date_to", date}, {"sort", "date:asc"}};
  auto entries = co_await fetch_all_pages<TimeEntry>(std::move(path), std::move(of_the_day), cache, options);
  co_return reply(std::move(entries));
}

Task<CommandReply> zuna_create_time_entry(TimeEntryInput input, keychain::Cache& cache, ClientOptions options) {
  auto created = co_await create_time_entry(std::move(input), cache, options);
  co_return reply(std::move(created));
}

}  // namespace zuna
