#pragma once
// The shell's only road to the service: one HTTPS client, the session cookie jar (kept in the
// keyring across restarts) and the request gate. Every API exchange of the pages and of the
// sign-in goes through api_request.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/keychain.hpp"
#include "runtime/cancel.hpp"
#include "runtime/request_gate.hpp"
#include "runtime/result.hpp"
#include "transport/cookie_jar.hpp"
#include "transport/http_client.hpp"

namespace quorv::transport {

inline constexpr const char* kInvalidApiPath = "Invalid API path";
inline constexpr const char* kForeignOrigin = "Foreign backend origin";
inline constexpr const char* kInvalidMethod = "Invalid method";
inline constexpr const char* kNetworkFailed = "Network request failed";
inline constexpr const char* kRequestCancelled = "Request cancelled";
inline constexpr const char* kLogoutPath = "/auth/logout";
inline constexpr int kMaxRedirects = 10;

struct TransportConfig {
  std::string origin;  // an https origin: "https://host" or "https://host:port"
  HttpOptions http;
};

struct ApiReply {
  long status = 0;
  std::optional<std::string> retry_after;
  std::string body;  // UTF-8, malformed bytes replaced
};

class Transport : public std::enable_shared_from_this<Transport> {
 public:
  // With a keychain, restore = true and an executor, the jar is read from the keychain and saved
  // to it. Its blocking calls run one at a time, in the order asked, on a strand of `executor`
  // (the runtime's, like the disk lane); the read runs while the gate is held, so the first
  // request waits for it. Otherwise (the sign-in's transport) the jar lives in memory only.
  Transport(TransportConfig config, std::shared_ptr<platform::Keychain> keychain, bool restore,
            asio::any_io_executor executor = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // One exchange: gate, headers from the jar, send, cookies stored, body read. A reply whose
  // cookies changed the jar has it saved on the keychain lane, not waited for (saves coalesce:
  // one waiting save writes the newest jar); an answered sign-out is saved before the answer.
  // Fails with one of the texts above; a fired `cancel` abandons it where it stands with
  // kRequestCancelled and releases the gate.
  asio::awaitable<Result<ApiReply>> api_request(std::string path, std::string method, std::optional<std::string> body,
                                                runtime::CancelSignal cancel = {});

  // Saves the jar to the keychain (nothing when this transport does not persist, or after a
  // failed write). A failed write deletes the item and stops saving for the life of the process.
  asio::awaitable<void> persist_cookie_jar();

  // Completes once every keychain call asked for so far has run.
  asio::awaitable<void> keychain_settled();

  std::string serialize_cookie_jar() const;

  // The sign-in's adoption of a new session: under the gate held exclusively, the jar's contents
  // are replaced by the given JSON text (a text that is not a jar gives an empty jar) and saved.
  // False, with the jar untouched, when `cancel` fires before the gate is taken; once it is
  // taken the adoption runs to its end. The gate is held for the save at most `save_limit` (a
  // locked keyring may wait for the user); a slower save finishes on its own.
  asio::awaitable<bool> adopt_cookie_jar(std::string json, runtime::CancelSignal cancel,
                                         std::chrono::steady_clock::duration save_limit);

  runtime::RequestGate& request_gate() { return gate_; }
  const std::string& origin() const { return origin_; }
  bool persists() const;

 private:
  struct Target;
  Result<Target> join(const std::string& path) const;
  // True when the reply's cookies changed the jar.
  bool store_cookies(const Target& target, const HttpResponse& response);
  void save_soon();
  asio::awaitable<void> on_keychain_lane(std::function<void()> job);
  std::vector<std::pair<std::string, std::string>> headers_for(const Target& target, bool with_body);
  void save_now();  // keychain strand only
  void start_restore();
  friend std::shared_ptr<Transport> build_http_client(TransportConfig, std::shared_ptr<platform::Keychain>, bool,
                                                      asio::any_io_executor);

  std::string origin_;
  std::string host_;
  std::shared_ptr<platform::Keychain> keychain_;
  const bool persist_;
  std::atomic<bool> persist_disabled_{false};
  mutable std::mutex jar_mutex_;
  CookieJar jar_;
  bool save_waiting_ = false;  // under jar_mutex_: a save is queued that has not read the jar yet
  runtime::RequestGate gate_;
  // First in first out: saves land in the keychain in the order they were asked for. Its jobs
  // hold the transport, so it lives until they have run.
  std::optional<asio::strand<asio::any_io_executor>> keychain_lane_;
  HttpClient http_;
};

// Builds the application's transport (restore = true, the runtime's executor) or the sign-in's
// temporary one.
std::shared_ptr<Transport> build_http_client(TransportConfig config, std::shared_ptr<platform::Keychain> keychain,
                                             bool restore, asio::any_io_executor executor = {});

}  // namespace quorv::transport
