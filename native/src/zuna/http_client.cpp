#include "zuna/http_client.hpp"

#include <curl/curl.h>
#include <pthread.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace zuna {
namespace {

constexpr const char* kUserAgent = "zuna-timer/1.0.2";
constexpr long kMaxRedirects = 10;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a
// blank becomes "+", every other byte is percent-encoded.
std::string form_encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

bool starts_with_ignoring_case(const char* data, std::size_t size, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return size >= n && strncasecmp(data, prefix, n) == 0;
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

CURLUcode check_url(const std::string& url) {
  CURLU* parsed = curl_url();
  const CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  curl_url_cleanup(parsed);
  return code;
}

// The URL with the pairs form-encoded and appended to its query, before
// any fragment. Built by hand because curl's URL parser would rewrite the
// percent-encoding in lower case.
std::string with_query(const std::string& url, const std::vector<std::pair<std::string, std::string>>& query) {
  if (query.empty()) return url;
  const std::size_t hash = url.find('#');
  std::string out = url.substr(0, hash);
  char separator = out.find('?') == std::string::npos ? '?' : '&';
  if (!out.empty() && (out.back() == '?' || out.back() == '&')) separator = '\0';
  for (const auto& [key, value] : query) {
    if (separator != '\0') out += separator;
    out += form_encode(key) + "=" + form_encode(value);
    separator = '&';
  }
  if (hash != std::string::npos) out += url.substr(hash);
  return out;
}

// Control characters other than the tab could end the header line early
// and smuggle in headers of their own (a cookie value is the service's
// text), so such a request is never built.
bool is_valid_header_value(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const Header& header) {
    // "Name;" is how curl sends a header with an empty value; "Name:" would drop it.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    list = curl_slist_append(list, line.c_str());
  }
};

// What one transfer collects through the callbacks.
struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  std::vector<std::string> set_cookies;
  bool saw_location = false;
  // The head of the response that will be answered has arrived, so a
  // failure from here on is a broken body rather than a failed request.
  bool final_head = false;
  long status = 0;
  bool read_body = true;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (starts_with_ignoring_case(data, n, "HTTP/")) {
    // A new response begins (after a redirect or an interim 1xx reply).
    t.set_cookies.clear();
    t.saw_location = false;
  } else if (starts_with_ignoring_case(data, n, "Set-Cookie:")) {
    t.set_cookies.push_back(trimmed(std::string(data + 11, n - 11)));
  } else if (starts_with_ignoring_case(data, n, "Location:")) {
    t.saw_location = true;
  } else if (trimmed(std::string(data, n)).empty()) {
    long code = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code < 200;
    const bool followed = code >= 300 && code < 400 && code != 304 && t.saw_location;
    if (!interim && !followed) {
      t.final_head = true;
      t.status = code;
      // Returning less than given ends the transfer here, head complete.
      if (!t.read_body) return 0;
    }
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

// A transfer handed to the network thread, told once when it has ended.
class PendingTransfer {
 public:
  virtual void finished(CURLcode code) = 0;

 protected:
  ~PendingTransfer() = default;
};

// The one thread that drives every transfer of the process through a curl
// multi handle, so that a request waiting on the network holds no other
// thread. Started on first use and never stopped.
class NetworkThread {
 public:
  static NetworkThread& instance() {
    static auto* running = new NetworkThread;
    return *running;
  }

  // Starts `easy`, whose options are all set; `pending` hears of its end.
  // The handle is the network thread's until then.
  void add(CURL* easy, PendingTransfer* pending) {
    {
      std::lock_guard lock(mutex_);
      arriving_.emplace_back(easy, pending);
    }
    curl_multi_wakeup(multi_);
  }

 private:
  // The longest wait without news while transfers run; curl's own timers
  // (time-outs) shorten it. With none running the thread sleeps until a
  // transfer arrives (curl_multi_wakeup), so an idle program is not woken.
  static constexpr int kBusyWaitMs = 1000;
  static constexpr int kIdleWaitMs = std::numeric_limits<int>::max();

  NetworkThread() : multi_(curl_multi_init()) {
    if (!multi_) {
      std::fputs("kon HTTP-client niet bouwen\n", stderr);
      std::abort();
    }
    std::thread([this] {
      pthread_setname_np(pthread_self(), "zuna-network");
      run();
    }).detach();
  }

  [[noreturn]] void run() {
    for (;;) {
      take_arriving();
      int running = 0;
      curl_multi_perform(multi_, &running);
      finish_ended();
      curl_multi_poll(multi_, nullptr, 0, running > 0 ? kBusyWaitMs : kIdleWaitMs, nullptr);
    }
  }

  void take_arriving() {
    std::vector<std::pair<CURL*, PendingTransfer*>> arrived;
    {
      std::lock_guard lock(mutex_);
      arrived.swap(arriving_);
    }
    for (const auto& [easy, pending] : arrived) {
      curl_easy_setopt(easy, CURLOPT_PRIVATE, pending);
      if (const CURLMcode added = curl_multi_add_handle(multi_, easy); added != CURLM_OK) {
        pending->finished(CURLE_FAILED_INIT);
      }
    }
  }

  // Hands every ended transfer back; its handle leaves the multi handle first.
  void finish_ended() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      void* pending = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &pending);
      curl_multi_remove_handle(multi_, easy);
      static_cast<PendingTransfer*>(pending)->finished(code);
    }
  }

  CURLM* multi_;
  std::mutex mutex_;
  std::vector<std::pair<CURL*, PendingTransfer*>> arriving_;
};

// Awaited by a request's task while the network thread runs its transfer;
// gives curl's result and resumes the task the way its chain does.
class TransferEnd final : public PendingTransfer {
 public:
  explicit TransferEnd(CURL* easy) : easy_(easy) {}

  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  void await_suspend(std::coroutine_handle<Promise> task) {
    task_ = task;
    resumer_ = task.promise().resumer;
    NetworkThread::instance().add(easy_, this);  // may resume the task at once: nothing of this after it
  }
  CURLcode await_resume() const noexcept { return code_; }

  void finished(CURLcode code) override {
    code_ = code;
    shell::runtime::resume_chain(task_, resumer_);
  }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
  std::coroutine_handle<> task_;
  const shell::runtime::Resumer* resumer_ = nullptr;
};

}  // namespace

struct HttpClient::Impl {
  CURL* curl = nullptr;
  // The client's own connection cache, so that no connection outlives it.
  CURLSH* connections = nullptr;
  ClientOptions options;
  char error_detail[CURL_ERROR_SIZE] = {};

  Impl(const ClientOptions& opts, bool keep_cookies)
      : curl(curl_easy_init()), connections(curl_share_init()), options(opts) {
    if (!curl || !connections) {
      // Nothing sensible can go on without a client; this is not a service error.
      std::fputs("kon HTTP-client niet bouwen\n", stderr);
      std::abort();
    }
    curl_share_setopt(connections, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_easy_setopt(curl, CURLOPT_SHARE, connections);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_detail);
    // A proxy tunnel's own answer is no answer of the service.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    // An empty file name switches on the in-memory cookie engine without
    // reading or writing any file.
    if (keep_cookies) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  }
  ~Impl() {
    curl_easy_cleanup(curl);
    curl_share_cleanup(connections);
  }

  shell::runtime::Task<shell::Result<HttpResponse, TransportError>> send(HttpRequest request);
  TransportError failure(CURLcode code, const std::string& url) const;
};

TransportError HttpClient::Impl::failure(CURLcode code, const std::string& url) const {
  std::vector<std::string> causes;
  if (code == CURLE_OPERATION_TIMEDOUT) {
    causes.push_back("operation timed out");
  } else {
    causes.push_back(curl_easy_strerror(code));
  }
  if (error_detail[0] != '\0' && causes.back() != error_detail) causes.push_back(error_detail);
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TransportError{"builder error for url (" + url + ")", std::move(causes)};
    case CURLE_TOO_MANY_REDIRECTS:
      return TransportError{"error following redirect for url (" + url + ")", std::move(causes)};
    default:
      return TransportError{"error sending request for url (" + url + ")", std::move(causes)};
  }
}

shell::runtime::Task<shell::Result<HttpResponse, TransportError>> HttpClient::Impl::send(HttpRequest request) {
  error_detail[0] = '\0';

  // The URL is checked strictly first: a text without a scheme is refused
  // instead of being guessed as plain http.
  const std::string full_url = with_query(request.url, request.query);
  if (const CURLUcode bad = check_url(full_url); bad != CURLUE_OK) {
    co_return shell::Err{TransportError{"builder error", {curl_url_strerror(bad)}}};
  }
  for (const Header& header : request.headers) {
    if (!is_valid_header_value(header.value)) {
      co_return shell::Err{TransportError{"builder error", {"failed to parse header value"}}};
    }
  }
  curl_easy_setopt(curl, CURLOPT_URL, full_url.c_str());

  HeaderList headers;
  for (const Header& header : default_headers()) {
    const bool overridden = std::any_of(request.headers.begin(), request.headers.end(), [&](const Header& h) {
      return strcasecmp(h.name.c_str(), header.name.c_str()) == 0;
    });
    if (!overridden) headers.add(header);
  }
  for (const Header& header : request.headers) headers.add(header);
  if (request.json_body) headers.add({"Content-Type", "application/json"});
  if (request.method == HttpRequest::Method::Post) {
    // The body goes at once; no waiting for an interim "100 Continue".
    headers.list = curl_slist_append(headers.list, "Expect:");
    const std::string body = request.json_body.value_or("");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

  Transfer transfer;
  transfer.curl = curl;
  transfer.read_body = request.read_body;
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = co_await TransferEnd(curl);
  // The header list ends with this call; curl must not keep it.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

  if (code != CURLE_OK && !transfer.final_head) co_return shell::Err{failure(code, full_url)};
  HttpResponse response;
  response.status = static_cast<std::uint16_t>(transfer.status);
  response.set_cookies = std::move(transfer.set_cookies);
  if (code == CURLE_OK) response.body = std::move(transfer.body);
  co_return std::move(response);
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

shell::runtime::Task<shell::Result<HttpResponse, TransportError>> HttpClient::send(HttpRequest request) {
  return impl_->send(std::move(request));
}

std::shared_ptr<HttpClient> http(const ClientOptions& options) {
  init_curl_once();
  return std::make_shared<HttpClient>(std::make_unique<HttpClient::Impl>(options, false));
}

std::shared_ptr<HttpClient> cookie_client(const ClientOptions& options) {
  init_curl_once();
  return std::make_shared<HttpClient>(std::make_unique<HttpClient::Impl>(options, true));
}

}  // namespace zuna
