/*
 * Downloads one URL into memory with libcurl's easy interface. http_get sets up a handle whose
 * write callback, on_data, appends each received chunk to a Transfer that holds the growing body.
 * The first chunk reports the announced length once through on_start, and every chunk reports its
 * size through on_chunk. libcurl also polls on_progress, which aborts the transfer once the stop
 * token is requested. Redirects are held to the same allowed schemes, and a status of 400 or more
 * turns a finished transfer into an error.
 */
#include "shell/plugins/http_fetch.hpp"

#include <curl/curl.h>

#include <memory>

namespace shell {
namespace {

// Shared by both callbacks through their user pointer; it lives on http_get's stack, so it is
// valid only while curl_easy_perform runs.
struct Transfer {
  const FetchOptions& options;
  CURL* handle;
  std::string body;
  bool started = false;
};

std::optional<std::uint64_t> content_length(CURL* handle) {
  curl_off_t length = -1;
  // The length stays -1 when the server announced none, and is then reported as nullopt.
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Reporting on the first chunk means the headers, and so the announced length, are already
  // known.
  if (!transfer.started) {
    transfer.started = true;
    if (transfer.options.on_start) transfer.options.on_start(content_length(transfer.handle));
  }
  transfer.body.append(data, length);
  if (transfer.options.on_chunk) transfer.options.on_chunk(length);
  // Returning fewer bytes than were given would make libcurl abort with a write error.
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer, so a requested stop comes back as a "download failed:
  // ..." error.
  return static_cast<Transfer*>(user)->options.stop.stop_requested() ? 1 : 0;
}

bool global_init() {
  // The function-local static runs the global init once, thread-safely; a failure is remembered,
  // and every later call fails too.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

}  // namespace

Result<std::string, std::string> http_get(const std::string& url, const FetchOptions& options) {
  if (!global_init()) return Err{std::string("the HTTP library could not be initialised")};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return Err{std::string("the HTTP library could not be initialised")};
  Transfer transfer{options, handle.get(), {}};
  // With allow_plain_http false, only https is accepted for the first URL and for every redirect.
  const char* protocols = options.allow_plain_http ? "https,http" : "https";
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, options.timeout_seconds);
  // Keeps libcurl from using signals for its timeouts, which matters when it runs on worker
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // The transfer-info callback is called only while progress is enabled, so the stop check depends
  // on this.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (const CURLcode code = curl_easy_perform(h); code != CURLE_OK)
    return Err{std::string("download failed: ") + curl_easy_strerror(code)};
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The status is read only after the transfer succeeded; an error page's body is dropped.
  if (status >= 400) return Err{"download failed with HTTP status " + std::to_string(status)};
  return std::move(transfer.body);
}

}  // namespace shell
