/*
 * Keeps one optional secret in memory behind a mutex and implements the Keychain read, write and
 * remove calls on it. Tests can preset the stored secret, make reads or writes fail, and then
 * inspect what was written, how many removes happened and what is left.
 */
#pragma once
// In-memory stand-in for the Secret Service item, for unit tests; the real adapter is tested
// against gnome-keyring.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain.hpp"

namespace quorv::test {

class FakeKeychain : public platform::Keychain {
 public:
  explicit FakeKeychain(std::optional<std::string> stored = std::nullopt) : stored_(std::move(stored)) {}

  Result<std::optional<std::string>> read() override {
    std::lock_guard lock(mutex_);
    if (fail_reads_) return fail("keyring locked");
    return stored_;
  }
  Result<void> write(const std::string& secret) override {
    std::lock_guard lock(mutex_);
    // Each attempt is recorded before the failure check, so writes() also lists secrets that a
    // refused write never stored.
    writes_.push_back(secret);
    if (fail_writes_) return fail("keyring refused");
    stored_ = secret;
    return {};
  }
  Result<void> remove() override {
    std::lock_guard lock(mutex_);
    // Removes always succeed and are counted even when nothing is stored.
    ++removes_;
    stored_.reset();
    return {};
  }

  void fail_writes() {
    std::lock_guard lock(mutex_);
    fail_writes_ = true;
  }
  void fail_reads() {
    std::lock_guard lock(mutex_);
    fail_reads_ = true;
  }
  std::vector<std::string> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  int removes() const {
    std::lock_guard lock(mutex_);
    return removes_;
  }
  std::optional<std::string> stored() const {
    std::lock_guard lock(mutex_);
    return stored_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> stored_;
  std::vector<std::string> writes_;
  int removes_ = 0;
  bool fail_writes_ = false;
  bool fail_reads_ = false;
};

}  // namespace quorv::test
