#pragma once
// One HTTPS connection pool served by libcurl's multi interface on a thread of its own. Each
// exchange is a single request and its reply (redirects are handled by the caller, so that every
// hop passes the origin check and the cookie jar). Completion runs on the client's thread.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cancel.hpp"

namespace quorv::transport {

struct HttpOptions {
  std::string ca_file;  // extra trust anchor file for test builds; empty = the system store
  std::chrono::milliseconds connect_timeout{15'000};
  // A transfer on which no byte moves, either way, for this long is ended (a stalled reply).
  std::chrono::seconds low_speed_time{30};
  std::chrono::seconds idle_connection_age{90};
};

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

struct HttpResponse {
  enum class Outcome { Complete, Failed, Cancelled };
  Outcome outcome = Outcome::Failed;
  bool head_received = false;  // status and headers of a final reply arrived
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;

  std::vector<std::string> header_values(std::string_view name) const;  // case-insensitive
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  using Done = std::function<void(HttpResponse)>;
  // `done` is called exactly once, on the client's thread (or inline when the client is stopping).
  void start(HttpRequest request, const runtime::CancelSignal& cancel, Done done);

  template <typename Token>
  auto async_exchange(HttpRequest request, runtime::CancelSignal cancel, Token&& token) {
    return asio::async_initiate<Token, void(HttpResponse)>(
        [this, cancel = std::move(cancel)](auto handler, const HttpRequest& request) {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          start(request, cancel, [h, work](HttpResponse response) mutable {
            auto ex = work.get_executor();
            asio::post(ex, [h, response = std::move(response)]() mutable { (*h)(std::move(response)); });
            work.reset();
          });
        },
        token, std::move(request));
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorv::transport
