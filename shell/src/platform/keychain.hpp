#pragma once
// One secret kept by the desktop's secret store for this application. The Secret Service
// implementation (libsecret) lives beside it; product code sees only this interface. Every call
// blocks on D-Bus: never call it on the GTK thread.
#include <memory>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace quorv::platform {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The stored text, nothing when there is no item, or a failure when the store cannot be read.
  virtual Result<std::optional<std::string>> read() = 0;
  // Creates the item or replaces its secret.
  virtual Result<void> write(const std::string& secret) = 0;
  // Deleting an item that does not exist succeeds.
  virtual Result<void> remove() = 0;
};

// The item with attributes service = `service` and account = `account` in the default collection
// of the Secret Service (the login keyring).
std::unique_ptr<Keychain> make_secret_service_keychain(std::string service, std::string account);

}  // namespace quorv::platform
