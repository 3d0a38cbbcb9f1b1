/*
 * Keeps one secret in the Secret Service through libsecret's blocking password calls, each finding
 * the item by the service and account strings given at construction. Every call uses the one
 * schema built by schema(), and each turns a GError it receives into a failed Result carrying the
 * store's message, or a fallback text when there is none.
 */
#include "platform/keychain.hpp"

#include <libsecret/secret.h>

namespace quorv::platform {
namespace {

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct SecretFree {
  void operator()(gchar* p) const { secret_password_free(p); }  // wipes the memory first
};
using SecretText = std::unique_ptr<gchar, SecretFree>;

// Items are found by their two attributes alone, whatever schema name stored them.
const SecretSchema* schema() {
  // Built once on first use; the entry with a null name ends the attribute list.
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "app.quorvanel.Session";
    v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

// The fallback is used when the store gave no GError or one without a message, such as a store
// call that returned false alone.
Error error_text(const GErrorPtr& e, const char* fallback) { return fail(e && e->message ? e->message : fallback); }

class SecretServiceKeychain : public Keychain {
 public:
  SecretServiceKeychain(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)) {}

  Result<std::optional<std::string>> read() override {
    GError* raw = nullptr;
    SecretText text(secret_password_lookup_sync(schema(), nullptr, &raw, "service", service_.c_str(), "account",
                                                account_.c_str(), nullptr));
    GErrorPtr error(raw);
    // The error is checked before the text, so a failed lookup never reads as a missing item.
    if (error) return error_text(error, "Secret Service lookup failed");
    if (!text) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(text.get())};
  }

  Result<void> write(const std::string& secret) override {
    GError* raw = nullptr;
    // The item's label is the service string; SECRET_COLLECTION_DEFAULT puts it in the default
    // collection.
    const gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, service_.c_str(), secret.c_str(), nullptr, &raw,
                                   "service", service_.c_str(), "account", account_.c_str(), nullptr);
    GErrorPtr error(raw);
    if (!ok || error) return error_text(error, "Secret Service refused the item");
    return {};
  }

  Result<void> remove() override {
    GError* raw = nullptr;
    // False without an error only means there was nothing to delete.
    secret_password_clear_sync(schema(), nullptr, &raw, "service", service_.c_str(), "account", account_.c_str(),
                               nullptr);
    GErrorPtr error(raw);
    if (error) return error_text(error, "Secret Service delete failed");
    return {};
  }

 private:
  std::string service_;
  std::string account_;
};

}  // namespace

std::unique_ptr<Keychain> make_secret_service_keychain(std::string service, std::string account) {
  return std::make_unique<SecretServiceKeychain>(std::move(service), std::move(account));
}

}  // namespace quorv::platform
