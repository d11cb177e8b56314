#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.hpp"
#include "shell/runtime/task.hpp"
#include "zuna/headers.hpp"
#include "zuna/transport_error.hpp"

namespace zuna {

// The one total time-out of every request: connecting, TLS, sending, the
// response head and the whole body.
inline constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::seconds(30);

// What a client is built with besides its fixed identity. Only tests change it.
struct ClientOptions {
  std::chrono::milliseconds timeout = kRequestTimeout;
};

struct HttpRequest {
  enum class Method { Get, Post };

  Method method = Method::Get;
  std::string url{};
  // Sent in this order; a header named here replaces the client's default of
  // the same name. An empty value is sent as an empty header, not left out.
  std::vector<Header> headers{};
  // Form-encoded and appended to the URL's query, in this order.
  std::vector<std::pair<std::string, std::string>> query{};
  // Sent with the content type "application/json" when present.
  std::optional<std::string> json_body{};
  // False when only the head matters: the body is then not waited for.
  bool read_body = true;
};

struct HttpResponse {
  std::uint16_t status = 0;
  // The raw "Set-Cookie" values of the final response, in the order received.
  std::vector<std::string> set_cookies;
  // The whole body, or nothing when it broke off or the time-out expired
  // after the head had arrived.
  std::optional<std::string> body;
};

// An HTTP client with the program's identity: user agent, default headers,
// total time-out, redirects, the system's proxy settings and trust store.
// One request at a time: the next send is awaited only after the last one
// ended. Its connections are its own and close with it.
class HttpClient {
 public:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A response once its head has arrived, else the transport failure. The
  // transfer runs on the process's one network thread; the awaiting task
  // holds no thread while it waits.
  shell::runtime::Task<shell::Result<HttpResponse, TransportError>> send(HttpRequest request);

 private:
  std::unique_ptr<Impl> impl_;
};

// A client that neither keeps nor sends cookies, for the bearer calls.
std::shared_ptr<HttpClient> http(const ClientOptions& options = {});

// A client with its own in-memory cookie store, which ends with the client
// and is never written anywhere; it keeps the cookie session of one sign-in.
std::shared_ptr<HttpClient> cookie_client(const ClientOptions& options = {});

}  // namespace zuna
