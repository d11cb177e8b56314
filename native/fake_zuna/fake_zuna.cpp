#include "fake_zuna/fake_zuna.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <strings.h>
#include <thread>

#include <httplib.h>

namespace fake_zuna {
namespace {

using nlohmann::json;

// Cookie that carries the session id; session_of looks sessions up by its value.
constexpr const char* kSessionCookie = "zuna_session";
// Company id shared by all seeded and generated projects; invalid_entry requires an entry's
// company_id to match its project's.
constexpr const char* kCompanyId = "c-1";

// An account with a two_factor_code makes login stop at the second-factor step; preferred_lang is
// returned by /api/user.
struct Account {
  std::string id;
  std::string email;
  std::optional<std::string> two_factor_code;
  std::string preferred_lang;
};

// awaiting_code is true from a login on an account with a code until a correct /login/2fa.
struct Session {
  std::string xsrf;
  std::optional<std::size_t> account;  // set once the password was accepted
  bool awaiting_code = false;
};

// Encodes every byte that is not an ASCII letter or digit as uppercase %XX, so "a+b/" becomes
// "a%2Bb%2F"; used for the XSRF cookie value.
std::string percent_encode_all(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// A '%' followed by two hex digits becomes that byte; any other '%' is kept, so "%2F" gives "/"
// while "%zz" stays "%zz".
std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits the Cookie header on ';' and trims leading spaces; the first pair whose name matches
// exactly wins. A missing header or cookie gives nullopt.
std::optional<std::string> cookie_value(const httplib::Request& req, const std::string& name) {
  const std::string header = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(pos, end - pos);
    pair.erase(0, pair.find_first_not_of(' '));
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

void reply_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void reply_message(httplib::Response& res, int status, const std::string& message) {
  reply_json(res, status, json{{"message", message}});
}

// Parses without exceptions: malformed text or a top-level value that is not an object gives
// nullopt, which the handlers answer with 422.
std::optional<json> parse_object(const std::string& body) {
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

bool is_string_field(const json& object, const char* key) {
  return object.contains(key) && object[key].is_string();
}

// An optional text field: missing, null or a text.
bool is_optional_string_field(const json& object, const char* key) {
  return !object.contains(key) || object[key].is_null() || object[key].is_string();
}

// Passes when the key is absent or null, or holds a string that the pattern matches in full; any
// other type fails.
bool matches(const json& object, const char* key, const std::regex& pattern) {
  return !object.contains(key) || object[key].is_null() ||
         (object[key].is_string() && std::regex_match(object[key].get<std::string>(), pattern));
}

// A missing, unparsable or zero "page" gives 1, so "?page=0" and "?page=x" both serve the first
// page.
unsigned requested_page(const httplib::Request& req) {
  if (!req.has_param("page")) return 1;
  try {
    const unsigned long page = std::stoul(req.get_param_value("page"));
    return page == 0 ? 1 : static_cast<unsigned>(page);
  } catch (const std::exception&) {
    return 1;
  }
}

}  // namespace

// Header names compare case-insensitively; the first match in received order wins.
std::optional<std::string> Received::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

bool is_loopback_address(const std::string& address) {
  if (address == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// Every field below is guarded by `mutex`; handlers run on pool threads with serve holding the
// lock, and the public methods take it themselves.
struct FakeZuna::State {
  httplib::Server server;
  std::thread listener;
  std::string address;
  int port = 0;

  // Mutable so the const accessors can lock it.
  mutable std::mutex mutex;
  // Woken when the service stops or held answers are released.
  std::condition_variable wake;
  // Set by stop() and cleared by start(); pause and hold return as soon as it is set.
  bool stopping = false;
  // Bumped by release_held(); hold waits for it to differ from the value it saw on entry, so one
  // release frees every request held at that moment.
  unsigned releases = 0;

  std::mt19937_64 random{std::random_device{}()};
  std::vector<Account> accounts;
  std::map<std::string, Session> sessions;
  // Bearer token to index into accounts.
  std::map<std::string, std::size_t> tokens;
  std::vector<std::string> minted;
  std::vector<std::string> allowed_origins;
  unsigned page_size = 25;
  std::vector<json> projects;
  std::vector<json> entries;
  // Keyed by account index and idempotency key, so the same key from two accounts stores two
  // entries.
  std::map<std::pair<std::size_t, std::string>, std::size_t> entry_by_key;
  // Keyed by request path; several faults can wait on one path, and take_fault picks the first
  // that applies.
  std::multimap<std::string, Fault> faults;
  std::vector<Received> log;

  // Index 0 signs in with the password alone and index 1 also needs its code; mint_token_for_demo
  // relies on index 0.
  State() {
    accounts.push_back({"u-1", kDemoEmail, std::nullopt, "nl"});
    accounts.push_back({"u-2", kTwoFactorEmail, std::string(kDemoCode), "en"});
    projects = {
        json{{"id", "p-1"}, {"company_id", kCompanyId}, {"company_name", "Zuna Demo"}, {"name", "Alpha"},
             {"default_description", "Development"}, {"color", "#3366ff"}, {"archived_at", nullptr}},
        json{{"id", "p-2"}, {"company_id", kCompanyId}, {"company_name", "Zuna Demo"}, {"name", "Beta"},
             {"color", "#22aa55"}},
        json{{"id", "p-3"}, {"company_id", kCompanyId}, {"name", "Gamma (archived)"},
             {"archived_at", "2026-01-31T12:00:00Z"}},
        json{{"id", "p-4"}, {"company_id", kCompanyId}, {"name", "Internal"}, {"color", nullptr}},
    };
  }

  // Random letters and digits, plus characters that a cookie value must
  // carry percent-encoded, so that decoding on the client side is exercised.
  std::string random_text(std::size_t length, bool with_specials) {
    static constexpr char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr char kSpecials[] = "+/=";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
      // When specials are asked for, about one character in six is drawn from them.
      const bool special = with_specials && random() % 6 == 0;
      out += special ? kSpecials[random() % 3] : kPlain[random() % (sizeof kPlain - 1)];
    }
    return out;
  }

  std::string own_origin() const {
    const bool v6 = address.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
  }

  // Waits up to `duration`; returns early when the service stops.
  void pause(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds duration) {
    // The lock is released during the wait, so other requests go on meanwhile.
    wake.wait_for(lock, duration, [this] { return stopping; });
  }

  // Waits until release_held() is called or the service stops.
  void hold(std::unique_lock<std::mutex>& lock) {
    const unsigned seen = releases;
    wake.wait(lock, [&] { return stopping || releases != seen; });
  }

  // Connection addresses that the server library adds as pseudo-headers are left out of the log.
  void record(const httplib::Request& req) {
    Received r{req.method, req.path, req.target, {}, req.body};
    for (const auto& [name, value] : req.headers) {
      if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
        r.headers.emplace_back(name, value);
      }
    }
    log.push_back(std::move(r));
  }

  // Skips faults bound to another page and used-up ones (times 0); a negative count never runs
  // out. Returns a copy taken after the count was lowered.
  std::optional<Fault> take_fault(const httplib::Request& req) {
    auto [first, last] = faults.equal_range(req.path);
    for (auto it = first; it != last; ++it) {
      Fault& fault = it->second;
      if (fault.page && *fault.page != requested_page(req)) continue;
      if (fault.times == 0) continue;
      if (fault.times > 0) --fault.times;
      return fault;
    }
    return std::nullopt;
  }

  // Null when the cookie is missing or names no known session.
  Session* session_of(const httplib::Request& req) {
    const auto id = cookie_value(req, kSessionCookie);
    if (!id) return nullptr;
    const auto it = sessions.find(*id);
    return it == sessions.end() ? nullptr : &it->second;
  }

  // The server library percent-decodes header values before we see them, so
  // the value is compared decoded once more: a client that sends the cookie
  // value still encoded then fails on the "%2F" that every value holds.
  static bool xsrf_matches(const httplib::Request& req, const Session& session) {
    return req.has_header("X-XSRF-TOKEN") && req.get_header_value("X-XSRF-TOKEN") == percent_decoded(session.xsrf);
  }

  // The session when its XSRF header matches, else answers 419 itself.
  Session* checked_session(const httplib::Request& req, httplib::Response& res) {
    Session* session = session_of(req);
    if (!session || !xsrf_matches(req, *session)) {
      reply_message(res, 419, "CSRF token mismatch.");
      return nullptr;
    }
    return session;
  }

  // The stored value holds a literal "%2F", which the cookie sends as "%252F"; a client that
  // decodes the cookie once sends "%2F", the server library turns that into "/", and xsrf_matches
  // compares against the stored value decoded once.
  void rotate_xsrf(Session& session, httplib::Response& res) {
    session.xsrf = random_text(20, true) + "%2F" + random_text(20, true);
    res.set_header("Set-Cookie", "XSRF-TOKEN=" + percent_encode_all(session.xsrf) + "; Path=/; SameSite=Lax");
  }

  std::optional<std::size_t> bearer_account(const httplib::Request& req) {
    const std::string auth = req.get_header_value("Authorization");
    // Only the exact prefix "Bearer " with one space is accepted; the rest must equal a minted
    // token.
    if (auth.rfind("Bearer ", 0) != 0) return std::nullopt;
    const auto it = tokens.find(auth.substr(7));
    if (it == tokens.end()) return std::nullopt;
    return it->second;
  }

  // Tokens are "zt_" plus 40 letters and digits; nothing removes them, so each one keeps working
  // until the service is destroyed.
  std::string new_token(std::size_t account) {
    std::string token = "zt_" + random_text(40, false);
    tokens[token] = account;
    minted.push_back(token);
    return token;
  }

  // Each call opens a new session with a 32-character id and a first XSRF token; any earlier
  // session stays in the map.
  void csrf_cookie(const httplib::Request&, httplib::Response& res) {
    const std::string id = random_text(32, false);
    Session& session = sessions[id];
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax");
    rotate_xsrf(session, res);
    res.status = 204;
  }

  // Checked in order: XSRF (419), body shape (422), then email and the one shared password (401).
  // Success rotates the XSRF token, so the client must read the cookie again before its next call.
  void login(const httplib::Request& req, httplib::Response& res) {
    Session* session = checked_session(req, res);
    if (!session) return;
    const auto body = parse_object(req.body);
    if (!body || !is_string_field(*body, "email") || !is_string_field(*body, "password")) {
      return reply_message(res, 422, "The email and password fields are required.");
    }
    const auto account = std::find_if(accounts.begin(), accounts.end(),
                                      [&](const Account& a) { return a.email == (*body)["email"]; });
    if (account == accounts.end() || (*body)["password"] != kDemoPassword) {
      return reply_message(res, 401, "These credentials do not match our records.");
    }
    session->account = static_cast<std::size_t>(account - accounts.begin());
    session->awaiting_code = account->two_factor_code.has_value();
    rotate_xsrf(*session, res);
    if (session->awaiting_code) return reply_json(res, 202, json{{"requires_2fa", true}});
    reply_json(res, 200, json{{"two_factor", false}});
  }

  // A wrong code rotates the XSRF token and leaves the challenge open for another try with the new
  // cookie; a right one ends it with 204 and keeps the token.
  void two_factor(const httplib::Request& req, httplib::Response& res) {
    Session* session = checked_session(req, res);
    if (!session) return;
    if (!session->account || !session->awaiting_code) {
      return reply_message(res, 422, "There is no pending two-factor challenge.");
    }
    const auto body = parse_object(req.body);
    if (!body || !is_string_field(*body, "code") || !body->contains("remember_device") ||
        !(*body)["remember_device"].is_boolean()) {
      return reply_message(res, 422, "The code and remember_device fields are required.");
    }
    if ((*body)["code"] != *accounts[*session->account].two_factor_code) {
      rotate_xsrf(*session, res);
      return reply_message(res, 422, "The provided two factor authentication code was invalid.");
    }
    session->awaiting_code = false;
    res.status = 204;
  }

  // Like checked_session but silent, and a session still awaiting its code counts as not signed
  // in.
  std::optional<std::size_t> signed_in_account(const httplib::Request& req) {
    const Session* session = session_of(req);
    if (!session || !session->account || session->awaiting_code) return std::nullopt;
    if (!xsrf_matches(req, *session)) return std::nullopt;
    return session->account;
  }

  // With no origins configured only the service's own origin passes, so a request without an
  // Origin header is refused.
  bool origin_allowed(const httplib::Request& req) const {
    const std::string origin = req.get_header_value("Origin");
    if (allowed_origins.empty()) return origin == own_origin();
    return std::find(allowed_origins.begin(), allowed_origins.end(), origin) != allowed_origins.end();
  }

  void mint(const httplib::Request& req, httplib::Response& res) {
    // The origin is checked before the session; either failing answers 401, not 419.
    const auto account = origin_allowed(req) ? signed_in_account(req) : std::nullopt;
    if (!account) return reply_message(res, 401, "Unauthenticated.");
    const auto body = parse_object(req.body);
    if (!body || !is_string_field(*body, "name") || !body->contains("abilities") ||
        !(*body)["abilities"].is_array() || !(*body)["expires_in_days"].is_number_integer()) {
      return reply_message(res, 422, "The name, abilities and expires_in_days fields are required.");
    }
    reply_json(res, 201, json{{"data", {{"token", new_token(*account)}, {"name", (*body)["name"]},
                                        {"abilities", (*body)["abilities"]}}}});
  }

  void user(const httplib::Request& req, httplib::Response& res) {
    auto account = bearer_account(req);
    // A bearer token is tried first; the cookie session counts only when the Origin is allowed.
    if (!account && origin_allowed(req)) account = signed_in_account(req);
    if (!account) return reply_message(res, 401, "Unauthenticated.");
    const Account& a = accounts[*account];
    reply_json(res, 200, json{{"data", {{"id", a.id}, {"email", a.email}, {"preferred_lang", a.preferred_lang}}}});
  }

  // One page of `records` (pointers into the state, so that large lists are
  // not copied for every page) with its paging block.
  void paged(const httplib::Request& req, httplib::Response& res, const std::vector<const json*>& records) {
    const unsigned page = requested_page(req);
    const std::size_t size = std::max(1u, page_size);
    // With page_size 25 and 60 records, last_page is 3 and page 3 holds records 50 to 59; a page
    // past the end returns an empty data array yet reports the page asked for.
    const std::size_t last_page = std::max<std::size_t>(1, (records.size() + size - 1) / size);
    json data = json::array();
    for (std::size_t i = (page - 1) * size; i < records.size() && i < page * size; ++i) data.push_back(*records[i]);
    reply_json(res, 200, json{{"data", std::move(data)},
                              {"meta", {{"current_page", page}, {"per_page", size}, {"last_page", last_page}}}});
  }

  void list_projects(const httplib::Request& req, httplib::Response& res) {
    if (!bearer_account(req)) return reply_message(res, 401, "Unauthenticated.");
    std::vector<const json*> selected;
    for (const json& project : projects) selected.push_back(&project);
    // Only "name:asc" sorts; the sort is stable, and any other value keeps the stored order.
    if (req.get_param_value("sort") == "name:asc") {
      std::stable_sort(selected.begin(), selected.end(),
                       [](const json* a, const json* b) { return (*a)["name"] < (*b)["name"]; });
    }
    paged(req, res, selected);
  }

  void list_entries(const httplib::Request& req, httplib::Response& res) {
    if (!bearer_account(req)) return reply_message(res, 401, "Unauthenticated.");
    const std::string from = req.get_param_value("date_from");
    const std::string to = req.get_param_value("date_to");
    std::vector<const json*> selected;
    for (const json& entry : entries) {
      // Dates compare as text, which orders YYYY-MM-DD correctly; both bounds are inclusive, an
      // absent bound is open, and an entry without a date compares as "".
      const std::string date = entry.value("date", "");
      if ((from.empty() || date >= from) && (to.empty() || date <= to)) selected.push_back(&entry);
    }
    paged(req, res, selected);
  }

  // Reports only the first problem, in this order. Hours of 0 or 24.5 fail while 24 passes;
  // "24:00" fails the clock pattern, "23:59" passes, and a null time passes.
  std::optional<std::string> invalid_entry(const json& input) const {
    static const std::regex kDate(R"(\d{4}-\d{2}-\d{2})");
    static const std::regex kClock(R"(([01]\d|2[0-3]):[0-5]\d)");
    if (!is_string_field(input, "company_id")) return "The company id field is required.";
    if (!is_string_field(input, "project_id")) return "The project id field is required.";
    const auto project = std::find_if(projects.begin(), projects.end(), [&](const json& p) {
      return p["id"] == input["project_id"] && p["company_id"] == input["company_id"];
    });
    if (project == projects.end()) return "The selected project id is invalid.";
    if (!is_string_field(input, "date") || !std::regex_match(input["date"].get<std::string>(), kDate)) {
      return "The date field must match the format Y-m-d.";
    }
    if (!input.contains("hours") || !input["hours"].is_number() || input["hours"].get<double>() <= 0 ||
        input["hours"].get<double>() > 24) {
      return "The hours field must be greater than 0 and at most 24.";
    }
    if (!matches(input, "start_time", kClock) || !matches(input, "end_time", kClock)) {
      return "The start and end times must match the format H:i.";
    }
    if (!is_optional_string_field(input, "description")) return "The description field must be a string.";
    if (input.contains("billable") && !input["billable"].is_boolean()) return "The billable field must be true or false.";
    return std::nullopt;
  }

  json stored_entry(const json& input, std::size_t account) {
    auto text_or_null = [&](const char* key) { return input.contains(key) ? input[key] : json(nullptr); };
    // The id counts stored entries, so the third one gets "te-3"; missing optional text fields
    // become null and billable defaults to false.
    return json{{"id", "te-" + std::to_string(entries.size() + 1)},
                {"company_id", input["company_id"]},
                {"project_id", input["project_id"]},
                {"user_id", accounts[account].id},
                {"date", input["date"]},
                {"hours", input["hours"]},
                {"start_time", text_or_null("start_time")},
                {"end_time", text_or_null("end_time")},
                {"description", text_or_null("description")},
                {"billable", input.value("billable", false)}};
  }

  void create_entry(const httplib::Request& req, httplib::Response& res) {
    const auto account = bearer_account(req);
    if (!account) return reply_message(res, 401, "Unauthenticated.");
    const auto input = parse_object(req.body);
    if (!input) return reply_message(res, 422, "The request body must be a JSON object.");
    if (const auto problem = invalid_entry(*input)) return reply_message(res, 422, *problem);
    // Validation runs before the key lookup, so an invalid repeat still gets 422. A known key
    // answers 200 with the stored entry without comparing bodies; a new key records the index the
    // entry is about to take, which is entries.size() before the push.
    const std::string key = req.get_header_value("X-Idempotency-Key");
    if (!key.empty()) {
      const auto known = entry_by_key.find({*account, key});
      if (known != entry_by_key.end()) return reply_json(res, 200, json{{"data", entries[known->second]}});
      entry_by_key[{*account, key}] = entries.size();
    }
    entries.push_back(stored_entry(*input, *account));
    reply_json(res, 201, json{{"data", entries.back()}});
  }

  // Sends the head of `res` at once and its body in the way the fault asks.
  void deliver_faulty_body(httplib::Response& res, const Fault& fault) {
    // Moved into a shared pointer so that the content provider, which runs after this call
    // returns, owns the text.
    auto content = std::make_shared<std::string>(std::move(res.body));
    const std::string type = res.get_header_value("Content-Type");
    const auto stall = fault.body_stall;
    const bool broken = fault.broken_body;
    res.body.clear();
    res.set_content_provider(content->size(), type.empty() ? "application/json" : type,
                             [this, content, stall, broken](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // A broken body writes half the content and returns false, ending
                               // the connection short of the announced length; a stall waits, cut
                               // short by stop, before sending the rest from `offset`.
                               if (broken) {
                                 sink.write(content->data(), content->size() / 2);
                                 return false;
                               }
                               {
                                 std::unique_lock lock(mutex);
                                 pause(lock, stall);
                               }
                               sink.write(content->data() + offset, content->size() - offset);
                               return true;
                             });
  }

  using Handler = void (State::*)(const httplib::Request&, httplib::Response&);

  // Every route goes through here: log, faults, then the ordinary answer.
  void serve(Handler handler, const httplib::Request& req, httplib::Response& res) {
    // The lock is held for the whole request, handler included, so requests run one at a time
    // except while a pause or hold releases it. Order: delay, hold, then a fault status or
    // malformed JSON replaces the handler's answer.
    std::unique_lock lock(mutex);
    record(req);
    const std::optional<Fault> fault = take_fault(req);
    if (fault && fault->delay.count() > 0) pause(lock, fault->delay);
    if (fault && fault->held) hold(lock);
    if (fault && fault->status) {
      res.status = *fault->status;
      if (fault->location) res.set_header("Location", *fault->location);
      res.set_content(fault->body, "application/json");
      return;
    }
    if (fault && fault->malformed_json) {
      res.status = 200;
      // JSON text cut off inside an object.
      res.set_content(R"({"data": [{"id": "p-1", )", "application/json");
      return;
    }
    (this->*handler)(req, res);
    // Body faults wrap whatever answer the handler gave, error statuses included.
    if (fault && (fault->broken_body || fault->body_stall.count() > 0)) deliver_faulty_body(res, *fault);
  }

  void route() {
    // Wraps each member handler so every route passes through serve.
    auto bind = [this](Handler handler) {
      return [this, handler](const httplib::Request& req, httplib::Response& res) { serve(handler, req, res); };
    };
    server.Get("/sanctum/csrf-cookie", bind(&State::csrf_cookie));
    server.Post("/login", bind(&State::login));
    server.Post("/login/2fa", bind(&State::two_factor));
    server.Post("/api/tokens", bind(&State::mint));
    server.Get("/api/user", bind(&State::user));
    server.Get("/api/projects", bind(&State::list_projects));
    server.Get("/api/time-entries", bind(&State::list_entries));
    server.Post("/api/time-entries", bind(&State::create_entry));
    // Head and body go out in separate writes; without this each answer
    // would wait for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    // Delayed and stalled answers hold a thread each; leave room for them.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  }
};

// Routes are set up once here; start only binds and listens.
FakeZuna::FakeZuna() : state_(std::make_unique<State>()) { state_->route(); }

FakeZuna::~FakeZuna() { stop(); }

bool FakeZuna::start(const std::string& address, int port) {
  if (!is_loopback_address(address)) return false;
  State& s = *state_;
  // Port 0 binds any free port and keeps the one chosen; a failed bind gives -1, and start returns
  // false.
  const int bound = port == 0 ? s.server.bind_to_any_port(address) : (s.server.bind_to_port(address, port) ? port : -1);
  if (bound <= 0) return false;
  {
    std::lock_guard lock(s.mutex);
    s.address = address;
    s.port = bound;
    s.stopping = false;
  }
  // Captures State by reference; it lives in state_, and stop joins this thread before the
  // destructor finishes.
  s.listener = std::thread([&s] { s.server.listen_after_bind(); });
  // Until the loop runs, a stop() would not reach it and the join would hang.
  while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// Sets stopping and wakes paused and held requests before stopping the server, so their threads
// finish and the listener can be joined. The destructor calls it too.
void FakeZuna::stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
  }
  s.wake.notify_all();
  s.server.stop();
  if (s.listener.joinable()) s.listener.join();
}

// 0 until a start has succeeded.
int FakeZuna::port() const {
  std::lock_guard lock(state_->mutex);
  return state_->port;
}

std::string FakeZuna::base_url() const {
  std::lock_guard lock(state_->mutex);
  return state_->own_origin();
}

// A non-empty list replaces the own-origin rule entirely, so the service's own origin passes only
// if it is listed.
void FakeZuna::set_allowed_origins(std::vector<std::string> origins) {
  std::lock_guard lock(state_->mutex);
  state_->allowed_origins = std::move(origins);
}

// paged serves a size of 0 as 1.
void FakeZuna::set_page_size(unsigned size) {
  std::lock_guard lock(state_->mutex);
  state_->page_size = size;
}

// Replaces the seeded projects; entries created afterwards must name one of these.
void FakeZuna::set_projects(std::vector<nlohmann::json> projects) {
  std::lock_guard lock(state_->mutex);
  state_->projects = std::move(projects);
}

// Ids and names continue from the current count: with the four seeded projects the first one added
// is "gp-4", named "Project 000004"; zero padding keeps name order equal to creation order.
void FakeZuna::add_generated_projects(unsigned count) {
  std::lock_guard lock(state_->mutex);
  const std::size_t first = state_->projects.size();
  for (unsigned i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Project %06zu", first + i);
    state_->projects.push_back(json{{"id", "gp-" + std::to_string(first + i)}, {"company_id", kCompanyId},
                                    {"company_name", "Zuna Demo"}, {"name", name}, {"color", "#8844cc"}});
  }
}

// Stored as given, without validation or an idempotency key.
void FakeZuna::add_entries(std::vector<nlohmann::json> entries) {
  std::lock_guard lock(state_->mutex);
  for (auto& entry : entries) state_->entries.push_back(std::move(entry));
}

// Faults accumulate rather than replace; on one path the one added earlier is tried first.
void FakeZuna::inject(const std::string& path, Fault fault) {
  std::lock_guard lock(state_->mutex);
  state_->faults.emplace(path, std::move(fault));
}

void FakeZuna::clear_faults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
}

// Frees only requests already held; a request held later waits for the next release.
void FakeZuna::release_held() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->releases;
  }
  state_->wake.notify_all();
}

// Returns a copy taken under the lock, so callers can read it while requests keep arriving.
std::vector<Received> FakeZuna::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

// Matches the path exactly; the query string is not part of it.
std::vector<Received> FakeZuna::received(const std::string& path) const {
  std::vector<Received> all = received();
  std::erase_if(all, [&](const Received& r) { return r.path != path; });
  return all;
}

std::vector<nlohmann::json> FakeZuna::stored_entries() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries;
}

std::vector<std::string> FakeZuna::minted_tokens() const {
  std::lock_guard lock(state_->mutex);
  return state_->minted;
}

// Token for the first account, the one without a second factor, issued without the sign-in flow;
// it is also listed by minted_tokens.
std::string FakeZuna::mint_token_for_demo() {
  std::lock_guard lock(state_->mutex);
  return state_->new_token(0);
}

}  // namespace fake_zuna
