/*
 * Carries every API exchange: it takes the gate, checks the path against the fixed origin, builds
 * headers from the cookie jar, sends through HttpClient, stores cookies and follows redirects
 * within the origin hop by hop. The jar is shared by coroutines and the keychain strand under
 * jar_mutex_. Keychain reads and writes run only on keychain_lane_, so they happen in the order
 * they were asked for. start_restore holds the gate exclusively until the stored jar is loaded and
 * needs shared_from_this, so it runs right after make_shared, which build_http_client does.
 */
#include "transport/transport.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/waiting.hpp"
#include "transport/api_rules.hpp"
#include "transport/text.hpp"

namespace quorv::transport {
namespace {

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The HTTP token characters; anything else in a method name is refused.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_method_token(std::string_view m) { return !m.empty() && std::all_of(m.begin(), m.end(), is_tchar); }

// Visible ASCII and tabs only, the empty text included.
bool is_visible_ascii(std::string_view v) {
  // Control bytes, DEL and every byte at or above 0x80 fail, whether char is signed or unsigned.
  return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool has_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

Seconds now_seconds() { return std::chrono::floor<std::chrono::seconds>(Clock::now()); }

}  // namespace

struct Transport::Target {
  std::string path_and_query;
  std::string url;
  CookieUrl cookie_url;
};

Transport::Transport(TransportConfig config, std::shared_ptr<platform::Keychain> keychain, bool restore,
                     asio::any_io_executor executor)
    : keychain_(std::move(keychain)),
      persist_(restore && keychain_ != nullptr && executor),
      http_(std::move(config.http)) {
  // The origin was validated by the caller: "https://" host [":" port].
  std::string origin = config.origin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  // std::min keeps substr in range when the origin is shorter than the prefix.
  std::string authority = origin.substr(std::min(origin.size(), std::string_view("https://").size()));
  std::string host = authority;
  // A bracketed literal keeps its brackets as the host; whatever follows ']' is dropped from the
  // host only.
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') + 1);
  } else if (const auto colon = host.find(':'); colon != std::string::npos) {
    if (authority.substr(colon + 1) == "443") authority = host.substr(0, colon);  // default port left out
    host = host.substr(0, colon);
  }
  origin_ = "https://" + ascii_lower(authority);
  host_ = ascii_lower(host);
  // The strand exists only when persisting. Every use of keychain_lane_ is guarded by persist_ or
  // by a check that it holds a value.
  if (persist_) keychain_lane_.emplace(asio::make_strand(executor));
}

void Transport::start_restore() {
  if (!persist_) return;
  // Taken at once (nothing else can hold it yet) and released when the jar is in.
  runtime::RequestGate::Lease lease;
  gate_.acquire(runtime::RequestGate::Mode::Exclusive, nullptr,
                [&lease](std::optional<runtime::RequestGate::Lease> l) { lease = std::move(*l); });
  // The lease goes into a shared_ptr so the posted job can carry it and release it once it has
  // run.
  auto held = std::make_shared<runtime::RequestGate::Lease>(std::move(lease));
  asio::post(*keychain_lane_, [self = shared_from_this(), held] {
    auto stored = self->keychain_->read();
    // A failed read, an empty item or text that is not a jar all leave the empty jar, and the gate
    // is still released below.
    if (stored && stored->has_value()) {
      auto loaded = CookieJar::from_json(**stored);
      if (loaded) {
        std::lock_guard lock(self->jar_mutex_);
        self->jar_ = std::move(*loaded);
      }
    }
    held->release();
  });
}

Transport::~Transport() = default;

bool Transport::persists() const { return persist_ && !persist_disabled_.load(); }

std::string Transport::serialize_cookie_jar() const {
  std::lock_guard lock(jar_mutex_);
  return jar_.to_json();
}

Result<Transport::Target> Transport::join(const std::string& path) const {
  auto plain = check_plain_path(path);
  if (!plain) {
    if (path.rfind("//", 0) == 0 || has_scheme(path)) return fail(kForeignOrigin);
    return fail(kInvalidApiPath);
  }
  // The path goes into the URL as given; the cookie URL uses the path part that check_plain_path
  // returned.
  return Target{path, origin_ + path, CookieUrl{true, host_, plain->path}};
}

std::vector<std::pair<std::string, std::string>> Transport::headers_for(const Target& target, bool with_body) {
  std::vector<std::pair<std::string, std::string>> h = {
      {"Accept", "application/json"}, {"Origin", origin_}, {"Quorvanel-Features", "task-attempts"}};
  if (with_body) h.emplace_back("Content-Type", "application/json");
  std::string cookies;
  std::optional<std::string> xsrf;
  {
    std::lock_guard lock(jar_mutex_);
    const auto now = now_seconds();
    cookies = jar_.cookie_header(target.cookie_url, now);
    xsrf = jar_.value_for(target.cookie_url, "XSRF-TOKEN", now);
  }
  if (xsrf) {
    // Left out rather than sent damaged when the decoded value cannot stand in a header.
    const std::string decoded = percent_decode(*xsrf);
    // The token is percent-decoded before it is sent, and it is sent only when every decoded byte
    // is visible ASCII or a tab.
    if (is_valid_utf8(decoded) && is_visible_ascii(decoded)) h.emplace_back("X-XSRF-TOKEN", decoded);
  }
  if (!cookies.empty()) h.emplace_back("Cookie", std::move(cookies));
  return h;
}

bool Transport::store_cookies(const Target& target, const HttpResponse& response) {
  const auto set_cookies = response.header_values("Set-Cookie");
  if (set_cookies.empty()) return false;
  std::lock_guard lock(jar_mutex_);
  // A service that sends the same cookies again on every reply changes nothing worth a save.
  const std::string before = jar_.to_json();
  const auto now = now_seconds();
  for (const auto& value : set_cookies) jar_.store(target.cookie_url, value, now);
  return jar_.to_json() != before;
}

void Transport::save_now() {
  if (!persist_ || persist_disabled_.load()) return;
  // Serialised here, on the keychain strand, so the last save always writes the newest jar.
  std::string text;
  {
    std::lock_guard lock(jar_mutex_);
    // The flag is cleared under the same lock as the read, so a change made after this read queues
    // a new save in save_soon.
    save_waiting_ = false;
    text = jar_.to_json();
  }
  // On a failed write the item is removed, so an older stored jar is not read back at the next
  // start, and persist_disabled_ stops every later save.
  if (!keychain_->write(text)) {
    persist_disabled_.store(true);
    (void)keychain_->remove();
  }
}

void Transport::save_soon() {
  if (!persist_ || persist_disabled_.load()) return;
  {
    // A save that is queued and has not read the jar yet will write this change too.
    std::lock_guard lock(jar_mutex_);
    if (save_waiting_) return;
    save_waiting_ = true;
  }
  // Queued work of the runtime runs before it stops, so a change made just before quitting is
  // still written.
  asio::post(*keychain_lane_, [self = shared_from_this()] { self->save_now(); });
}

asio::awaitable<void> Transport::on_keychain_lane(std::function<void()> job) {
  // Run on the strand, then resumed on this coroutine's own executor.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, &job](auto handler) {
        // The work guard keeps the coroutine's executor busy until it is resumed. Resumption is
        // posted there rather than run on the strand, so the coroutine never continues on the
        // keychain lane.
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        // `self` keeps the transport alive while the job waits on the strand.
        asio::post(*keychain_lane_, [self = shared_from_this(), job = std::move(job), resume, work]() mutable {
          job();
          asio::post(work.get_executor(), [resume]() mutable { (*resume)(); });
          work.reset();
        });
      },
      asio::use_awaitable);
}

asio::awaitable<void> Transport::persist_cookie_jar() {
  if (!persist_ || persist_disabled_.load()) co_return;
  co_await on_keychain_lane([this] { save_now(); });
}

asio::awaitable<void> Transport::keychain_settled() {
  if (!keychain_lane_) co_return;
  // An empty job: because the strand is first in first out, it completes only after every keychain
  // job queued before it.
  co_await on_keychain_lane([] {});
}

asio::awaitable<bool> Transport::adopt_cookie_jar(std::string json, runtime::CancelSignal cancel,
                                                  std::chrono::steady_clock::duration save_limit) {
  const auto self = shared_from_this();
  // Holding the gate exclusively means no request reads or writes the jar while it is being
  // replaced.
  auto lease = co_await gate_.async_acquire(runtime::RequestGate::Mode::Exclusive, cancel, asio::use_awaitable);
  // The last chance to give up: past this point a session half taken over would be worse than a
  // cancel that came late.
  if (!lease || cancel.cancelled()) co_return false;
  {
    auto loaded = CookieJar::from_json(json);
    std::lock_guard lock(jar_mutex_);
    jar_ = loaded ? std::move(*loaded) : CookieJar{};
  }
  if (!persist_ || persist_disabled_.load()) co_return true;
  // `saved` serves only as a completion flag. The pause ends when the save fires it or when
  // save_limit passes. The lease is held until this coroutine returns, so a slow save holds the
  // gate for at most save_limit.
  runtime::CancelSignal saved;
  asio::post(*keychain_lane_, [self, saved] {
    self->save_now();
    saved.cancel();
  });
  co_await runtime::pause(save_limit, saved);
  co_return true;
}

asio::awaitable<Result<ApiReply>> Transport::api_request(std::string path, std::string method,
                                                         std::optional<std::string> body,
                                                         runtime::CancelSignal cancel) {
  const auto self = shared_from_this();  // alive until the exchange has ended
  // Paths under /auth/, the sign-out included, run alone; all others share the gate with each
  // other.
  const bool alone = path.rfind("/auth/", 0) == 0;
  auto lease = co_await gate_.async_acquire(
      alone ? runtime::RequestGate::Mode::Exclusive : runtime::RequestGate::Mode::Shared, cancel, asio::use_awaitable);
  // An empty lease means `cancel` fired while waiting for the gate.
  if (!lease) co_return fail(kRequestCancelled);

  auto target = join(path);
  if (!target) co_return fail(target.error());
  // The path is checked before the method, so a request with both a bad path and a bad method
  // reports the path error.
  if (!is_method_token(method)) co_return fail(kInvalidMethod);

  bool jar_changed = false;
  HttpResponse response;
  // Hop 0 is the first request. A redirect is followed on hops 0 to 9, and a redirect reply on hop
  // 10 fails, so at most kMaxRedirects redirects are followed.
  for (int hop = 0;; ++hop) {
    // Headers are rebuilt on each hop, so cookies set by the previous hop's reply are sent on the
    // next one.
    HttpRequest request{method, target->url, headers_for(*target, body.has_value()), body};
    response = co_await http_.async_exchange(std::move(request), cancel, asio::use_awaitable);
    if (response.outcome == HttpResponse::Outcome::Cancelled) co_return fail(kRequestCancelled);
    if (!response.head_received) co_return fail(kNetworkFailed);
    // Cookies are kept from every reply that delivered its head, redirects and later failures
    // included.
    jar_changed |= store_cookies(*target, response);
    const auto location = response.header_values("Location");
    // The loop ends on a status that is not a redirect, a redirect without a Location, or an
    // incomplete transfer; the last reply is the one reported.
    if (!is_redirect(response.status) || location.empty() || response.outcome != HttpResponse::Outcome::Complete) break;
    // Redirects are followed only within the API origin.
    if (hop == kMaxRedirects) co_return fail(kNetworkFailed);
    std::string next = location.front();
    if (next.rfind(origin_ + "/", 0) == 0) next.erase(0, origin_.size());
    auto next_target = join(next);
    if (!next_target) co_return fail(kNetworkFailed);
    target = std::move(next_target);
    // 303 always switches to GET (HEAD stays HEAD) and drops the body; 301 and 302 do so only for
    // POST; 307 and 308 resend the same method and body.
    if (response.status == 303 || ((response.status == 301 || response.status == 302) && method == "POST")) {
      if (method != "HEAD") method = "GET";
      body.reset();
    }
  }

  std::optional<std::string> retry_after;
  // Only the first Retry-After value is passed on, and only when it is visible ASCII.
  if (const auto values = response.header_values("Retry-After"); !values.empty() && is_visible_ascii(values.front())) {
    retry_after = values.front();
  }

  if (path == kLogoutPath) {
    // The jar is cleared on a 2xx or 401 answer, but the save below is awaited in every case, so
    // it also covers cookies that this reply changed.
    if ((response.status >= 200 && response.status <= 299) || response.status == 401) {
      std::lock_guard lock(jar_mutex_);
      jar_.clear();
    }
    co_await persist_cookie_jar();
  } else if (jar_changed) {
    save_soon();
  }

  // A cancel that arrives after the exchange still reports a cancel; any cookies already stored
  // and any save already queued remain in place.
  if (cancel.cancelled()) co_return fail(kRequestCancelled);
  if (response.outcome != HttpResponse::Outcome::Complete) co_return fail(kNetworkFailed);
  // Any status is returned as a reply, not as an error; only the body's malformed UTF-8 is
  // replaced.
  co_return ApiReply{response.status, std::move(retry_after), decode_utf8_lossy(response.body)};
}

std::shared_ptr<Transport> build_http_client(TransportConfig config, std::shared_ptr<platform::Keychain> keychain,
                                             bool restore, asio::any_io_executor executor) {
  auto transport = std::make_shared<Transport>(std::move(config), std::move(keychain), restore, std::move(executor));
  // The restore starts here, not in the constructor, because shared_from_this cannot be used
  // before the shared_ptr exists.
  transport->start_restore();
  return transport;
}

}  // namespace quorv::transport
