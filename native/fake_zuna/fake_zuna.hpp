#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_zuna {

// The demo sign-ins. These are fixtures of this local service only.
inline constexpr const char* kDemoEmail = "demo@zuna.test";
inline constexpr const char* kTwoFactorEmail = "twofactor@zuna.test";
inline constexpr const char* kDemoPassword = "demo-password";
inline constexpr const char* kDemoCode = "123456";

// A fault that the next matching requests of one path meet instead of, or
// on top of, the ordinary answer.
struct Fault {
  // Only for this page of a list (the `page` query value), when set.
  std::optional<unsigned> page{};
  // How many requests meet it; negative means every one.
  int times = -1;
  // Wait this long before anything is answered.
  std::chrono::milliseconds delay{0};
  // Answer this status and body instead of the ordinary answer.
  std::optional<int> status{};
  std::string body = R"({"message":"injected"})";
  // With `status`: a "Location" header, for redirects.
  std::optional<std::string> location{};
  // Answer 200 with a body that is not JSON.
  bool malformed_json = false;
  // Send the head of the ordinary answer and part of its body, then close.
  bool broken_body = false;
  // Send the head of the ordinary answer, wait this long, then the body.
  std::chrono::milliseconds body_stall{0};
  // Answer only once release_held() is called (or the service stops).
  bool held = false;
};

// One request as the service received it.
struct Received {
  std::string method;
  std::string path;
  // The path with its query exactly as sent.
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (names compared without letter case).
  std::optional<std::string> header(const std::string& name) const;
};

// A local Zuna service on loopback: cookie session with XSRF token, sign-in
// with an optional second factor, token minting checked against the allowed
// web-application origins, the user, paged projects and time entries, and
// creating entries once per idempotency key. Everything lives in memory.
class FakeZuna {
 public:
  FakeZuna();
  ~FakeZuna();
  FakeZuna(const FakeZuna&) = delete;
  FakeZuna& operator=(const FakeZuna&) = delete;

  // Listens on `address` (a loopback address) and `port` (0: any free port)
  // and serves on background threads. False when it cannot bind or when the
  // address is not a loopback address.
  bool start(const std::string& address = "127.0.0.1", int port = 0);
  void stop();

  int port() const;
  // "http://ADDRESS:PORT", without a trailing "/".
  std::string base_url() const;

  // Origins from which tokens may be minted; by default only base_url().
  void set_allowed_origins(std::vector<std::string> origins);
  // Records per page of the lists (default 25).
  void set_page_size(unsigned size);
  // Replaces the projects (objects with at least `id`, `company_id`, `name`).
  void set_projects(std::vector<nlohmann::json> projects);
  // Adds `count` generated projects of the demo company.
  void add_generated_projects(unsigned count);
  // Adds stored entries as if created earlier.
  void add_entries(std::vector<nlohmann::json> entries);

  void inject(const std::string& path, Fault fault);
  void clear_faults();
  // Lets every answer held so far go on.
  void release_held();

  std::vector<Received> received() const;
  std::vector<Received> received(const std::string& path) const;
  std::vector<nlohmann::json> stored_entries() const;
  // The tokens minted so far, oldest first.
  std::vector<std::string> minted_tokens() const;
  // Makes a token as if minted for the demo account, for the bearer calls.
  std::string mint_token_for_demo();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether `address` is a loopback address ("localhost", 127.0.0.0/8, ::1).
bool is_loopback_address(const std::string& address);

}  // namespace fake_zuna
