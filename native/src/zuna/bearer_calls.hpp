#pragma once

#include <string>
#include <utility>
#include <vector>

#include "keychain/credential_store.hpp"
#include "shell/result.hpp"
#include "shell/runtime/task.hpp"
#include "zuna/api_error.hpp"
#include "zuna/command_reply.hpp"
#include "zuna/http_client.hpp"
#include "zuna/records.hpp"

namespace zuna {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;
template <typename T>
using Task = shell::runtime::Task<T>;

// The most pages one list call requests; a longer list is cut there.
inline constexpr unsigned kMaxPages = 50;

// Every record of a paged list, page 1 first; each page's own `meta` decides
// whether another follows. Any failure drops what was read.
template <typename Record>
Task<shell::Result<std::vector<Record>, ApiError>> fetch_all_pages(std::string path, QueryPairs fixed,
                                                                   keychain::Cache& cache = keychain::process_cache(),
                                                                   ClientOptions options = {});

// Keeps the projects without `archived_at`, in their order.
std::vector<Project> filter_archived_projects(std::vector<Project> projects);

// Posts one entry, with its `client_uuid` as idempotency key.
Task<shell::Result<TimeEntry, ApiError>> create_time_entry(TimeEntryInput input,
                                                           keychain::Cache& cache = keychain::process_cache(),
                                                           ClientOptions options = {});

// The command bodies: the reply as JSON text, or the error text.
Task<CommandReply> zuna_list_projects(keychain::Cache& cache = keychain::process_cache(), ClientOptions options = {});
Task<CommandReply> zuna_list_entries_for_date(std::string date, keychain::Cache& cache = keychain::process_cache(),
                                              ClientOptions options = {});
Task<CommandReply> zuna_create_time_entry(TimeEntryInput input, keychain::Cache& cache = keychain::process_cache(),
                                          ClientOptions options = {});

}  // namespace zuna
