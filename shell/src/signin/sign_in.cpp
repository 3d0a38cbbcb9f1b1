/*
 * Runs the browser sign-in. make_pkce and s256_challenge build the verifier pair, and run_sign_in
 * claims the cancel slot, arms the deadline and drives sign_in_steps through the start request,
 * the browser, the wait for the link and the code exchange. check_start_reply vets the start
 * reply. A returning link reaches the waiting step through deliver_sign_in_links, which hands its
 * code over the one-shot channel whose sender sits in the pending slot. cancel_sign_in and
 * end_sign_ins fire the same signal the deadline fires, and the closures from slots_of do all the
 * sign-in's work on the two slots.
 */
#include "signin/sign_in.hpp"

#include <sodium.h>

#include <array>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "security/app_address.hpp"
#include "security/validators.hpp"
#include "transport/text.hpp"

namespace quorv::signin {
namespace {

// sodium's encoded length counts the terminating NUL, so the buffer is one longer than the text,
// and the resize cuts it back to the written characters. For 32 bytes the buffer holds 44 and the
// result has 43 characters.
std::string base64url(const unsigned char* bytes, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

void ensure_sodium() {
  // sodium_init returns a negative value only on failure and 1 when already started, so calling it
  // before each use costs only a check.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

}  // namespace

Pkce make_pkce() {
  ensure_sodium();
  // 32 random bytes give a 43-character verifier. The raw bytes are wiped once encoded, and the
  // challenge is derived from the verifier text, not from the bytes.
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  Pkce pkce;
  pkce.verifier = base64url(random.data(), random.size());
  sodium_memzero(random.data(), random.size());
  pkce.challenge = s256_challenge(pkce.verifier);
  return pkce;
}

std::string s256_challenge(std::string_view verifier) {
  ensure_sodium();
  // The challenge is the SHA-256 of the verifier's characters in unpadded base64url: 32 digest
  // bytes, so again 43 characters.
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64url(digest.data(), digest.size());
}

std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Letters, digits and * - . _ stay, a space becomes +, and every other byte becomes %XX in
  // upper-case hex. For example, "a b/c" gives "a+b%2Fc", and a UTF-8 byte 0xC3 gives "%C3".
  for (unsigned char c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::optional<std::string> first_query_value(std::string_view query, std::string_view name) {
  // Walks the &-separated pairs from the left and answers at the first whose decoded key equals
  // name, so "id=1&id=2" gives "1". Empty pairs as in "a=1&&b" are skipped, a pair without "="
  // gives an empty string, and a name never found gives nothing.
  while (true) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      const std::string key = transport::form_decode(pair.substr(0, eq));
      if (key == name)
        return eq == std::string_view::npos ? std::string() : transport::form_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

Result<StartReply> check_start_reply(std::string_view origin, std::string_view body) {
  // Parsing without exceptions: a malformed body comes back discarded instead of throwing.
  const auto reply = nlohmann::json::parse(body, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) return fail(kInvalidResponse);
  const auto id = reply.find("id");
  const auto url = reply.find("loginURL");
  if (id == reply.end() || url == reply.end() || !id->is_string() || !url->is_string()) return fail(kInvalidResponse);
  StartReply start{id->get<std::string>(), url->get<std::string>()};
  if (!security::TOKEN_PATTERN.matches(start.id)) return fail(kInvalidResponse);

  std::string expected = std::string(origin) + kLoginPath + "?id=" + form_encode(start.id);
  const std::string_view given = start.login_url;
  // The given query is scanned up to any "#". Finding chooser=1 anywhere adds "&chooser=1" to the
  // expected text, so "…?id=abc&chooser=1" passes, while "…?chooser=1&id=abc" or any extra pair
  // fails the comparison below.
  if (const auto q = given.find('?'); q != std::string_view::npos) {
    const auto query = given.substr(q + 1, given.find('#', q) - (q + 1));
    // Any pair chooser=1 asks for the account chooser; it must then stand last, as written here.
    for (std::string_view rest = query;;) {
      const auto amp = rest.find('&');
      const auto pair = rest.substr(0, amp);
      const auto eq = pair.find('=');
      if (eq != std::string_view::npos && transport::form_decode(pair.substr(0, eq)) == "chooser" &&
          transport::form_decode(pair.substr(eq + 1)) == "1") {
        expected += "&chooser=1";
        break;
      }
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
  }
  if (start.login_url != expected) return fail(kInvalidResponse);
  return start;
}

std::optional<SignInLink> parse_sign_in_link(std::string_view address) {
  // The length is checked before parsing, so a link over 4096 bytes is never parsed.
  if (address.size() > kMaxLinkBytes) return std::nullopt;
  const auto url = security::parse_url(address);
  // The host is compared as an optional, so an address without a host fails instead of matching.
  if (!url || url->scheme != kDeepLinkScheme || url->host != std::optional<std::string>(kDeepLinkHost)) {
    return std::nullopt;
  }
  if (!url->query) return std::nullopt;
  auto id = first_query_value(*url->query, "id");
  auto code = first_query_value(*url->query, "code");
  if (!id || !code || code->size() > kMaxCodeBytes) return std::nullopt;
  // Only a well-formed sign-in id can match the waiting one; the code goes into JSON, so it must
  // be text.
  if (!security::TOKEN_PATTERN.matches(*id) || !transport::is_valid_utf8(*code)) return std::nullopt;
  return SignInLink{std::move(*id), std::move(*code)};
}

std::vector<SignInLink> sign_in_links(std::string_view payload_json) {
  // A payload that is not a JSON array gives no links. Non-string items and addresses that
  // parse_sign_in_link refuses are skipped, and the rest keep their order.
  std::vector<SignInLink> links;
  const auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded() || !payload.is_array()) return links;
  for (const auto& item : payload) {
    if (!item.is_string()) continue;
    if (auto link = parse_sign_in_link(item.get_ref<const std::string&>())) links.push_back(std::move(*link));
  }
  return links;
}

namespace {

// Each sign-in gets a client of its own. jar_json answers that client's cookies, which the
// exchange fills and the adoption hands to the application.
class TransportSession final : public SignInSession {
 public:
  explicit TransportSession(transport::TransportConfig config)
      : transport_(transport::build_http_client(std::move(config), nullptr, false)) {}

  asio::awaitable<Result<transport::ApiReply>> post(std::string path, std::string body,
                                                    runtime::CancelSignal cancel) override {
    co_return co_await transport_->api_request(std::move(path), "POST", std::move(body), std::move(cancel));
  }
  std::string jar_json() const override { return transport_->serialize_cookie_jar(); }

 private:
  std::shared_ptr<transport::Transport> transport_;
};

// Everything a cancel or the deadline may cut short: the start request, the browser, the wait for
// the link, the code exchange and the session's adoption. `sender` is set once the sign-in waits
// for its link, so the end can clear exactly that slot.
asio::awaitable<Result<void>> sign_in_steps(const SignInSlots& slots, const SignInPorts& ports,
                                            runtime::CancelSignal cancel, const CodeChannel::Sender*& sender) {
  auto session = ports.open_session();
  const Pkce pkce = make_pkce();

  nlohmann::ordered_json start;
  start["callback"] = true;
  start["challenge"] = pkce.challenge;
  start["chooser"] = true;
  auto started = co_await session->post(kStartPath, start.dump(), cancel);
  if (!started) co_return fail(started.error());
  if (started->status != 200) co_return fail(kCouldNotStart);
  auto reply = check_start_reply(ports.origin, started->body);
  if (!reply) co_return fail(reply.error());

  // The sender's raw address is kept before the shared pointer moves into the pending slot, so the
  // slot holds the last reference. Clearing or replacing the slot closes the channel and wakes the
  // receive below with nothing.
  auto [code_sender, code_receiver] = CodeChannel::make();
  sender = code_sender.get();
  // The slot is filled before the browser opens, so a link that comes back quickly already finds
  // this sign-in waiting.
  slots.expect_link(reply->id, std::move(code_sender));
  ports.emit_login_state("waiting");
  auto opened = co_await ports.open_browser(reply->login_url, cancel);
  if (!opened) co_return fail(opened.error());

  // An empty receive means either the cancel fired or the sender was dropped, for example replaced
  // by another sign-in. The cancel flag decides which message is reported.
  auto code = co_await code_receiver.async_receive(cancel, asio::use_awaitable);
  if (!code) co_return fail(cancel.cancelled() ? kCancelledOrTimedOut : kLinkChannelClosed);

  nlohmann::ordered_json exchange;
  exchange["code"] = std::move(*code);
  exchange["id"] = reply->id;
  exchange["verifier"] = pkce.verifier;
  const std::string body = exchange.dump();
  // Only 204 ends the exchange. A 429 repeats the same body after kExchangeRetryDelay, and any
  // other status fails. The loop keeps no count of its own and ends otherwise only through the
  // cancel or the deadline.
  while (true) {
    auto answered = co_await session->post(kExchangePath, body, cancel);
    if (!answered) co_return fail(answered.error());
    if (answered->status == 204) break;
    if (answered->status != 429) co_return fail(kExpiredOrFailed);
    const bool waited = co_await ports.pause(kExchangeRetryDelay, cancel);
    if (!waited) co_return fail(kCancelledOrTimedOut);
  }

  // Only an adoption that answers Done leads to the main window; Cancelled becomes the
  // cancel-or-timeout message.
  const Adoption adopted = co_await ports.adopt(session->jar_json(), cancel);
  if (adopted == Adoption::Cancelled) co_return fail(kCancelledOrTimedOut);
  ports.show_main_window();
  co_return Result<void>{};
}

}  // namespace

std::unique_ptr<SignInSession> make_transport_session(transport::TransportConfig config) {
  return std::make_unique<TransportSession>(std::move(config));
}

asio::awaitable<Result<void>> run_sign_in(SignInSlots slots, SignInPorts ports) {
  // A second call while a sign-in runs finds the slot taken and fails with kInProgress without
  // changing any state.
  auto claimed = slots.claim();
  if (!claimed) co_return fail(kInProgress);
  const runtime::CancelSignal cancel = *claimed;

  // The deadline fires the same signal as cancel_login and a sign-out do.
  auto deadline = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, ports.timeout);
  // The callback acts only on a real expiry. deadline->cancel() below completes the wait with an
  // error, which leaves the signal untouched.
  deadline->async_wait([cancel](const std::error_code& error) {
    if (!error) cancel.cancel();
  });

  const CodeChannel::Sender* sender = nullptr;
  Result<void> outcome = co_await sign_in_steps(slots, ports, cancel, sender);
  deadline->cancel();
  // Any failure after the signal fired, including a transport error caused by the cancel itself,
  // is reported as the one cancel-or-timeout message.
  if (!outcome && cancel.cancelled()) outcome = fail(kCancelledOrTimedOut);

  // The link slot first and the cancel slot last: until the cancel slot is empty no new sign-in
  // can start, so nothing here can clear a newer sign-in's link or follow its "waiting".
  if (sender) slots.forget_link(sender);
  ports.emit_login_state("idle");
  slots.release(cancel);
  co_return outcome;
}

SignInSlots slots_of(CancelSlot& login_cancel, PendingSlot& pending_auth) {
  SignInSlots slots;
  // The closures keep references to the two slots, which must outlive every SignInSlots built
  // here. claim tests and fills the slot under one lock, so two concurrent claims cannot both find
  // it empty.
  slots.claim = [&login_cancel]() -> std::optional<runtime::CancelSignal> {
    return login_cancel.with([](std::optional<runtime::CancelSignal>& slot) -> std::optional<runtime::CancelSignal> {
      if (slot) return std::nullopt;
      slot = runtime::CancelSignal{};
      return slot;
    });
  };
  slots.expect_link = [&pending_auth](std::string id, std::shared_ptr<CodeChannel::Sender> sender) {
    // The replaced sender (if any) is dropped outside the lock: dropping it wakes its waiter.
    auto previous = pending_auth.with([&](std::optional<PendingAuth>& slot) {
      return std::exchange(slot, PendingAuth{std::move(id), std::move(sender)});
    });
  };
  slots.forget_link = [&pending_auth](const CodeChannel::Sender* sender) {
    auto previous = pending_auth.with([&](std::optional<PendingAuth>& slot) {
      std::optional<PendingAuth> none;
      // Only the caller's own sender is moved out, and a newer sign-in's entry stays. The moved
      // entry ends up in `previous` and is destroyed after the lock, which closes the channel.
      if (slot && slot->sender.get() == sender) std::swap(slot, none);
      return none;
    });
  };
  slots.release = [&login_cancel](const runtime::CancelSignal& signal) {
    login_cancel.with([&](std::optional<runtime::CancelSignal>& slot) {
      // same_as keeps a sign-in from clearing a signal it does not own, such as the already-fired
      // one that end_sign_ins stores.
      if (slot && slot->same_as(signal)) slot.reset();
    });
  };
  return slots;
}

void deliver_sign_in_links(PendingSlot& pending_auth, std::string_view payload_json) {
  for (auto& link : sign_in_links(payload_json)) {
    // The sender is taken and the slot emptied under the lock, so a repeated link with the same id
    // finds nothing. send runs after the lock is left.
    auto sender = pending_auth.with([&](std::optional<PendingAuth>& slot) -> std::shared_ptr<CodeChannel::Sender> {
      if (!slot || slot->id != link.id) return nullptr;
      auto taken = std::move(slot->sender);
      slot.reset();
      return taken;
    });
    if (sender) sender->send(std::move(link.code));
  }
}

void cancel_sign_in(CancelSlot& login_cancel) {
  if (auto running = login_cancel.get()) running->cancel();
}

void end_sign_ins(CancelSlot& login_cancel) {
  // The stored signal is already fired and is not the running sign-in's signal, so that sign-in's
  // release leaves it in place and every later claim fails with kInProgress.
  runtime::CancelSignal closed;
  closed.cancel();
  // Nobody releases this signal: a later claim finds the slot taken.
  auto running = login_cancel.with(
      [&](std::optional<runtime::CancelSignal>& slot) { return std::exchange(slot, std::move(closed)); });
  if (running) running->cancel();
}

}  // namespace quorv::signin
