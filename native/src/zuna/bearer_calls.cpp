#include "zuna/bearer_calls.hpp"

#include <algorithm>

#include "shell/json/record.hpp"
#include "zuna/classify.hpp"

namespace zuna {
namespace {

using shell::Err;

std::vector<Header> bearer_headers(const std::string& token) {
  return {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
}

// Sends one bearer request and reads its 2xx body as T. A body that does not
// read is reported with `expected_status`, whatever 2xx status came.
template <typename T>
shell::Result<T, ApiError> send_and_read(HttpClient& client, const HttpRequest& request,
                                         std::uint16_t expected_status) {
  auto response = client.send(request);
  if (!response.ok()) return Err{ApiError::from(response.error())};
  auto body = handle(response.value().status, std::move(response.value().body));
  if (!body.ok()) return Err{body.error()};
  auto read = shell::json::read_text<T>(body.value());
  if (!read.ok()) return Err{ApiError::unexpected_response(expected_status, read.error() + ": " + body.value())};
  return std::move(read.value());
}

template <typename T>
CommandReply reply(shell::Result<T, ApiError> result) {
  if (!result.ok()) return Err{result.error().fmt()};
  return shell::json::write_text(result.value());
}

}  // namespace

template <typename Record>
shell::Result<std::vector<Record>, ApiError> fetch_all_pages(const std::string& path, const QueryPairs& fixed,
                                                             keychain::Cache& cache, const ClientOptions& options) {
  auto credentials = keychain::credentials(cache);
  if (!credentials.ok()) return Err{credentials.error()};
  const auto& [base_url, token] = credentials.value();
  auto client = http(options);

  std::vector<Record> records;
  for (std::uint32_t page = 1;; ++page) {
    HttpRequest request{.url = base_url + path, .headers = bearer_headers(token), .query = fixed};
    request.query.emplace_back("page", std::to_string(page));
    auto read = send_and_read<ApiPage<Record>>(*client, request, 200);
    if (!read.ok()) return Err{read.error()};

    ApiPage<Record>& list_page = read.value();
    if (page == 1 && list_page.meta) {
      // Room for the pages announced (at most 50 as large as this one), so
      // that a long list is not moved around while it grows.
      records.reserve(std::min(list_page.meta->last_page, kMaxPages) * list_page.data.size());
    }
    std::move(list_page.data.begin(), list_page.data.end(), std::back_inserter(records));
    const bool more = page < kMaxPages && list_page.meta && list_page.meta->last_page > page;
    if (!more) return records;
  }
}

template shell::Result<std::vector<Project>, ApiError> fetch_all_pages<Project>(const std::string&, const QueryPairs&,
                                                                                keychain::Cache&, const ClientOptions&);
template shell::Result<std::vector<TimeEntry>, ApiError> fetch_all_pages<TimeEntry>(const std::string&,
                                                                                    const QueryPairs&, keychain::Cache&,
                                                                                    const ClientOptions&);

std::vector<Project> filter_archived_projects(std::vector<Project> projects) {
  std::erase_if(projects, [](const Project& p) { return p.archived_at.has_value(); });
  return projects;
}

shell::Result<TimeEntry, ApiError> create_time_entry(const TimeEntryInput& input, keychain::Cache& cache,
                                                     const ClientOptions& options) {
  auto credentials = keychain::credentials(cache);
  if (!credentials.ok()) return Err{credentials.error()};
  const auto& [base_url, token] = credentials.value();
  auto client = http(options);

  HttpRequest request{.method = HttpRequest::Method::Post,
                      .url = base_url + "/api/time-entries",
                      .headers = bearer_headers(token),
                      .json_body = shell::json::write_text(input)};
  if (input.client_uuid) request.headers.push_back({"X-Idempotency-Key", *input.client_uuid});
  auto created = send_and_read<ApiItem<TimeEntry>>(*client, request, 201);
  if (!created.ok()) return Err{created.error()};
  return std::move(created.value().data);
}

CommandReply zuna_list_projects(keychain::Cache& cache, const ClientOptions& options) {
  auto projects = fetch_all_pages<Project>("/api/projects", {{"sort", "name:asc"}}, cache, options);
  if (!projects.ok()) return Err{projects.error().fmt()};
  return shell::json::write_text(filter_archived_projects(std::move(projects.value())));
}

CommandReply zuna_list_entries_for_date(const std::string& date, keychain::Cache& cache, const ClientOptions& options) {
  return reply(fetch_all_pages<TimeEntry>("/api/time-entries",
                                          {{"date_from", date}, {"date_to", date}, {"sort", "date:asc"}}, cache,
                                          options));
}

CommandReply zuna_create_time_entry(const TimeEntryInput& input, keychain::Cache& cache, const ClientOptions& options) {
  return reply(create_time_entry(input, cache, options));
}

}  // namespace zuna
