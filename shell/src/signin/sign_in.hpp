#pragma once
// The desktop sign-in through the user's browser. The shell asks the service for a sign-in with a
// PKCE challenge, opens the returned page in the browser, waits for the link of its own scheme
// that carries the sign-in's id and a one-time code, exchanges the code with the verifier for
// the session's cookies and makes them the application's session. One sign-in runs at a time; it
// ends on cancel, on a sign-out, or after 900 seconds, and always with the "idle" event.
//
// The application state's two slots (the running sign-in's cancel signal, the pending link) and
// the outside world (the sign-in's own transport, the browser, the application's jar, the main
// window) reach the flow through SignInSlots and SignInPorts, so it is tested without a desktop.
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/app_state.hpp"
#include "runtime/cancel.hpp"
#include "runtime/guarded.hpp"
#include "runtime/result.hpp"
#include "runtime/waiting.hpp"
#include "transport/transport.hpp"

namespace quorv::signin {

inline constexpr const char* kInProgress = "Sign-in is already in progress";
inline constexpr const char* kCancelledOrTimedOut = "Sign-in cancelled or timed out. Your local work is saved.";
inline constexpr const char* kCouldNotStart = "Could not start sign-in. Check your connection and try again.";
inline constexpr const char* kInvalidResponse = "Invalid sign-in response";
inline constexpr const char* kLinkChannelClosed = "Sign-in cancelled";
inline constexpr const char* kExpiredOrFailed = "Sign-in expired or failed. Please try again.";

inline constexpr const char* kLoginStateEvent = "quorv:login-state";
inline constexpr const char* kStartPath = "/auth/desktop/start";
inline constexpr const char* kExchangePath = "/auth/desktop/exchange";
inline constexpr const char* kLoginPath = "/auth/desktop/login";
inline constexpr std::string_view kDeepLinkScheme = "quorvanel-desktop";
inline constexpr std::string_view kDeepLinkHost = "auth";

inline constexpr std::chrono::seconds kSignInTimeout{900};
inline constexpr std::chrono::seconds kExchangeRetryDelay{2};
// A locked keyring may wait for the user to unlock it; the adoption holds every API request back
// meanwhile, so it waits this long for the save and then lets the save finish on its own.
inline constexpr std::chrono::seconds kAdoptionSaveLimit{10};
// Links are outside input: longer ones are not read at all.
inline constexpr std::size_t kMaxLinkBytes = 4096;
inline constexpr std::size_t kMaxCodeBytes = 512;

using CodeChannel = runtime::AsyncOneShot<std::string>;

// The verifier (base64url of 32 random bytes) and its S256 challenge, both 43 characters.
struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce make_pkce();
std::string s256_challenge(std::string_view verifier);

// application/x-www-form-urlencoded serialisation of one value, as URLSearchParams writes it.
std::string form_encode(std::string_view value);
// The first value of the query pair with that name (both form-decoded); nothing when absent.
std::optional<std::string> first_query_value(std::string_view query, std::string_view name);

struct StartReply {
  std::string id;
  std::string login_url;
};
// The start reply's body checked against the API origin: a JSON object whose id matches
// TOKEN_PATTERN and whose loginURL is, character for character, the origin's sign-in page for
// that id (followed by "&chooser=1" when the given address carries that pair). Fails with
// kInvalidResponse.
Result<StartReply> check_start_reply(std::string_view origin, std::string_view body);

struct SignInLink {
  std::string id;
  std::string code;
};
// A sign-in return link: scheme quorvanel-desktop, host auth, and an id and a code query
// parameter (the first of each, form-decoded). Anything else gives nothing.
std::optional<SignInLink> parse_sign_in_link(std::string_view address);
// The sign-in links of a deep-link event (a JSON array of address texts), in order.
std::vector<SignInLink> sign_in_links(std::string_view payload_json);

// The sign-in's two requests, on a transport of its own whose jar is never stored.
class SignInSession {
 public:
  virtual ~SignInSession() = default;
  virtual asio::awaitable<Result<transport::ApiReply>> post(std::string path, std::string body,
                                                            runtime::CancelSignal cancel) = 0;
  virtual std::string jar_json() const = 0;
};

// The real one: a temporary transport on the API origin.
std::unique_ptr<SignInSession> make_transport_session(transport::TransportConfig config);

enum class Adoption { Done, Cancelled };

struct SignInPorts {
  std::string origin;  // the API origin as the application's transport writes it
  std::function<std::unique_ptr<SignInSession>()> open_session;
  // Hands the address to the desktop's browser; fails with the opener's text.
  std::function<asio::awaitable<Result<void>>(std::string address, runtime::CancelSignal cancel)> open_browser;
  // Puts the sign-in's cookies in place of the application's and saves them.
  std::function<asio::awaitable<Adoption>(std::string jar_json, runtime::CancelSignal cancel)> adopt;
  std::function<void(std::string_view status)> emit_login_state;
  std::function<void()> show_main_window;
  std::function<asio::awaitable<bool>(std::chrono::steady_clock::duration, runtime::CancelSignal)> pause =
      runtime::pause;
  std::chrono::steady_clock::duration timeout = kSignInTimeout;
};

// The two slots of the application state, each behind its own lock.
struct SignInSlots {
  // Stores a fresh cancel signal and answers it; nothing when a sign-in already runs.
  std::function<std::optional<runtime::CancelSignal>()> claim;
  // Waits for the link with this id (replacing whatever waited before).
  std::function<void(std::string id, std::shared_ptr<CodeChannel::Sender> sender)> expect_link;
  // Empties the link slot, unless another sign-in's sender is there. (The sign-in keeps only the
  // sender's address: the slot must hold the last reference, so that emptying it closes the
  // channel.)
  std::function<void(const CodeChannel::Sender* sender)> forget_link;
  // Empties the cancel slot, unless another sign-in's signal is there.
  std::function<void(const runtime::CancelSignal& signal)> release;
};

// The `login` body after the sender check.
asio::awaitable<Result<void>> run_sign_in(SignInSlots slots, SignInPorts ports);

using CancelSlot = Guarded<std::optional<runtime::CancelSignal>>;
using PendingSlot = Guarded<std::optional<PendingAuth>>;

// The application state's two sign-in slots as the sign-in uses them.
SignInSlots slots_of(CancelSlot& login_cancel, PendingSlot& pending_auth);

// The deep-link listener: a link whose id is the waiting sign-in's hands over its code and
// empties the slot; every other link changes nothing.
void deliver_sign_in_links(PendingSlot& pending_auth, std::string_view payload_json);

// `cancel_login`: fires the running sign-in's signal, if any (outside the slot's lock: the
// sign-in's cancel callbacks run inline).
void cancel_sign_in(CancelSlot& login_cancel);

// At the runtime's stop: ends the running sign-in and keeps a cancelled signal in the slot, so none
// starts after it; otherwise the stop would wait for the sign-in's deadline.
void end_sign_ins(CancelSlot& login_cancel);

}  // namespace quorv::signin
