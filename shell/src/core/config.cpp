#include "core/config.hpp"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>

// The build sets these on this file only (see quorv_build_values).
#if !defined(QUORV_IDENTIFIER) || !defined(QUORV_UPDATER_PUBLIC_KEY) || !defined(QUORV_UPDATER_ENDPOINT)
#error "The identifier and the updater's key and feed must be set by the build"
#endif

namespace quorv {

namespace {

bool is_lower_host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A host whose serialisation is itself: a lower-case domain name or a dotted-quad IPv4 address
// written canonically. Anything a URL parser would rewrite (upper case, percent escapes, short
// or hexadecimal IPv4 forms, IPv6) differs from its serialisation or is not a plain host here.
bool host_serialises_to_itself(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (!std::all_of(host.begin(), host.end(), is_lower_host_char)) return false;
  if (host.front() == '.' || host.find("..") != std::string_view::npos) return false;
  // A last label that looks numeric makes the parser read the whole host as IPv4.
  std::string_view last = host;
  if (last.back() == '.') last.remove_suffix(1);
  last = last.substr(last.rfind('.') == std::string_view::npos ? 0 : last.rfind('.') + 1);
  const bool numeric_last = all_digits(last) || last.starts_with("0x");
  if (!numeric_last) return true;
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    auto end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    auto part = host.substr(start, end - start);
    if (!all_digits(part) || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
    int value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    if (value > 255) return false;
    ++parts;
    start = end + 1;
  }
  return parts == 4;
}

}  // namespace

Result<ApiOrigin> check_api_origin(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (!text.starts_with(kScheme)) return fail(kInvalidApiOrigin);
  std::string_view authority = text.substr(kScheme.size());
  // A path (even "/"), query, fragment, user info or backslash changes the serialisation.
  if (authority.find_first_of("/?#@\\%[] \t\r\n") != std::string_view::npos) return fail(kInvalidApiOrigin);
  ApiOrigin origin;
  origin.text = std::string(text);
  std::string_view host = authority;
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    // ":443" is dropped by serialisation, ":" alone too, and leading zeros are normalised.
    if (!all_digits(port) || (port.size() > 1 && port.front() == '0') || port.size() > 5)
      return fail(kInvalidApiOrigin);
    unsigned value = 0;
    std::from_chars(port.data(), port.data() + port.size(), value);
    if (value > 65535 || value == 443) return fail(kInvalidApiOrigin);
    origin.port = static_cast<std::uint16_t>(value);
  }
  if (!host_serialises_to_itself(host)) return fail(kInvalidApiOrigin);
  origin.host = std::string(host);
  return origin;
}

std::string content_security_policy() {
  static constexpr const char* kDirectives[] = {
      "default-src 'none'",
      "script-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data:",
      "font-src 'self'",
      // Invoke travels over the engine's message handler, so no IPC origin is needed here.
      "connect-src 'self' ipc:",
      "base-uri 'none'",
      "form-action 'none'",
      "frame-ancestors 'none'",
  };
  std::string out;
  for (const char* d : kDirectives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

Config build_config() {
  Config c;
  c.product_name = "Quorvanel";
  c.version = QUORV_VERSION;
  c.identifier = QUORV_IDENTIFIER;
  c.content_security_policy = content_security_policy();
  c.deep_link_scheme = "quorvanel-desktop";
  c.updater_public_key = QUORV_UPDATER_PUBLIC_KEY;
  c.updater_endpoint = QUORV_UPDATER_ENDPOINT;
  c.windows = {"main", "quick-add", "mini-focus"};
  c.framework_commands = {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
                          "plugin:window|start_dragging"};
  return c;
}

namespace {
struct ThreadJob {
  const std::function<Config()>* build;
  std::optional<Config> result;
};

void* run_job(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    job->result = (*job->build)();
  } catch (...) {
    job->result.reset();
  }
  return nullptr;
}
}  // namespace

Result<Config> build_config_on_large_stack(const std::function<Config()>& build) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return fail(kThreadFailure);
  std::unique_ptr<pthread_attr_t, void (*)(pthread_attr_t*)> attr_guard(
      &attr, [](pthread_attr_t* a) { pthread_attr_destroy(a); });
  if (pthread_attr_setstacksize(&attr, std::size_t{8} * 1024 * 1024) != 0) return fail(kThreadFailure);
  ThreadJob job{&build, std::nullopt};
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_job, &job) != 0) return fail(kThreadFailure);
  pthread_setname_np(thread, "gen-context");
  pthread_join(thread, nullptr);
  if (!job.result) return fail(kConfigPanicked);
  return std::move(*job.result);
}

}  // namespace quorv
