#pragma once

// The records exchanged with the Zuna service and the page. Each is
// described once for the JSON machinery; read them with
// shell::json::read_text / read_value and write them with
// shell::json::write_text.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/json/record.hpp"

namespace zuna {

// Every member has an initialiser so that aggregate initialisation may leave
// off the trailing optional fields.

struct Project {
  std::string id{};
  std::string company_id{};
  std::optional<std::string> company_name{};
  std::string name{};
  std::optional<std::string> default_description{};
  std::optional<std::string> color{};
  // Only its presence matters: archived projects are dropped from lists.
  std::optional<std::string> archived_at{};

  friend bool operator==(const Project&, const Project&) = default;
};

struct TimeEntry {
  std::string id{};
  std::string company_id{};
  std::string project_id{};
  std::optional<std::string> user_id{};
  std::string date{};
  double hours = 0;
  std::optional<std::string> start_time{};
  std::optional<std::string> end_time{};
  std::optional<std::string> description{};
  bool billable = false;

  friend bool operator==(const TimeEntry&, const TimeEntry&) = default;
};

// A new entry as the page sends it and the service receives it.
struct TimeEntryInput {
  std::string company_id{};
  std::string project_id{};
  std::string date{};
  double hours = 0;
  std::optional<std::string> start_time{};
  std::optional<std::string> end_time{};
  std::optional<std::string> description{};
  bool billable = false;
  // The idempotency key of the create request.
  std::optional<std::string> client_uuid{};

  friend bool operator==(const TimeEntryInput&, const TimeEntryInput&) = default;
};

struct User {
  std::optional<std::string> id{};
  std::optional<std::string> preferred_lang{};

  friend bool operator==(const User&, const User&) = default;
};

struct PageMeta {
  std::uint32_t last_page = 0;

  friend bool operator==(const PageMeta&, const PageMeta&) = default;
};

struct LoginBody {
  bool requires_2fa = false;

  friend bool operator==(const LoginBody&, const LoginBody&) = default;
};

struct MintedToken {
  std::string token{};

  friend bool operator==(const MintedToken&, const MintedToken&) = default;
};

// The service's wrapper around one record.
template <typename T>
struct ApiItem {
  T data{};

  friend bool operator==(const ApiItem&, const ApiItem&) = default;
};

// One page of a list.
template <typename T>
struct ApiPage {
  std::vector<T> data{};
  std::optional<PageMeta> meta{};

  friend bool operator==(const ApiPage&, const ApiPage&) = default;
};

constexpr auto describe(std::type_identity<Project>) {
  using namespace shell::json;
  return record<Project>(
      "Project", required("id", &Project::id), required("company_id", &Project::company_id),
      optional("company_name", &Project::company_name), required("name", &Project::name),
      optional("default_description", &Project::default_description),
      optional("color", &Project::color), optional("archived_at", &Project::archived_at));
}

constexpr auto describe(std::type_identity<TimeEntry>) {
  using namespace shell::json;
  return record<TimeEntry>(
      "TimeEntry", required("id", &TimeEntry::id), required("company_id", &TimeEntry::company_id),
      required("project_id", &TimeEntry::project_id), optional("user_id", &TimeEntry::user_id),
      required("date", &TimeEntry::date), required("hours", &TimeEntry::hours),
      optional("start_time", &TimeEntry::start_time), optional("end_time", &TimeEntry::end_time),
      optional("description", &TimeEntry::description),
      defaulted("billable", &TimeEntry::billable));
}

// Written as the body of the create request: times and the idempotency key
// are left out when absent, the description is written as null.
constexpr auto describe(std::type_identity<TimeEntryInput>) {
  using namespace shell::json;
  return record<TimeEntryInput>(
      "TimeEntryInput", required("company_id", &TimeEntryInput::company_id),
      required("project_id", &TimeEntryInput::project_id), required("date", &TimeEntryInput::date),
      required("hours", &TimeEntryInput::hours),
      optional("start_time", &TimeEntryInput::start_time, WhenAbsent::omit_key),
      optional("end_time", &TimeEntryInput::end_time, WhenAbsent::omit_key),
      optional("description", &TimeEntryInput::description),
      defaulted("billable", &TimeEntryInput::billable),
      optional("client_uuid", &TimeEntryInput::client_uuid, WhenAbsent::omit_key));
}

constexpr auto describe(std::type_identity<User>) {
  using namespace shell::json;
  return record<User>("User", optional("id", &User::id),
                      optional("preferred_lang", &User::preferred_lang));
}

constexpr auto describe(std::type_identity<PageMeta>) {
  using namespace shell::json;
  return record<PageMeta>("PageMeta", defaulted("last_page", &PageMeta::last_page));
}

constexpr auto describe(std::type_identity<LoginBody>) {
  using namespace shell::json;
  return record<LoginBody>("LoginBody", defaulted("requires_2fa", &LoginBody::requires_2fa));
}

constexpr auto describe(std::type_identity<MintedToken>) {
  using namespace shell::json;
  return record<MintedToken>("MintedToken", required("token", &MintedToken::token));
}

template <typename T>
constexpr auto describe(std::type_identity<ApiItem<T>>) {
  using namespace shell::json;
  return record<ApiItem<T>>("ApiItem", required("data", &ApiItem<T>::data));
}

template <typename T>
constexpr auto describe(std::type_identity<ApiPage<T>>) {
  using namespace shell::json;
  return record<ApiPage<T>>("ApiPage", required("data", &ApiPage<T>::data),
                            optional("meta", &ApiPage<T>::meta));
}

}  // namespace zuna
