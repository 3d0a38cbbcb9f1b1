/*
 * Downloads one HTTPS resource into memory with libcurl's easy interface. https_get configures a
 * handle, and curl_easy_perform then drives two callbacks: on_data appends each chunk to a Sink,
 * enforces the byte limit and reports progress, while on_progress polls the caller's stop flag.
 * The Sink is shared by pointer with on_data and is read after the transfer to tell a size overrun
 * from other failures.
 */
#include "update/fetch.hpp"

#include <curl/curl.h>

#include <memory>

namespace quorv::update {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
  CURL* curl = nullptr;
  std::string body;
  const Progress* progress = nullptr;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const size_t n = size * count;
  // The limit is checked before appending, so the body never exceeds max_bytes: with 1048576
  // allowed, 1048000 held and a 1000-byte chunk, 1049000 is over and none of the chunk is kept.
  if (sink.body.size() + n > sink.max_bytes) {
    sink.too_large = true;
    return 0;  // ends the transfer
  }
  sink.body.append(data, n);
  if (sink.progress && *sink.progress) {
    curl_off_t length = -1;
    std::optional<std::uint64_t> total;
    if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      total = static_cast<std::uint64_t>(length);
    }
    (*sink.progress)(n, total);
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* stop = static_cast<const std::atomic<bool>*>(user);
  // A nonzero return makes libcurl abort the transfer, which then fails with an error.
  return stop && stop->load() ? 1 : 0;
}

}  // namespace

Result<std::string> https_get(const std::string& url, const FetchOptions& options, const Progress& progress) {
  // A function-local static, so libcurl's global setup runs once even across threads and its
  // outcome is remembered.
  static const bool global = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!global) return fail("no HTTP library");
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return fail("no HTTP handle");
  Sink sink{curl.get(), {}, &progress, options.max_bytes, false};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_limit);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (options.stop) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.stop));
  }
  const CURLcode rc = curl_easy_perform(c);
  // Checked before rc: an overrun also makes perform fail with a write error, and this gives the
  // clearer reason.
  if (sink.too_large) return fail("the download is too large");
  if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Redirects are not followed, so a 3xx answer also ends here as a failure.
  if (status != 200) return fail("HTTP status " + std::to_string(status));
  return std::move(sink.body);
}

}  // namespace quorv::update
