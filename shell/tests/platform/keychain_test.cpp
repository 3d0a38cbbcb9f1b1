// Runs against a real Secret Service: gnome-keyring, unlocked, on the session bus of the test
// environment (dbus-run-session).
#include "platform/keychain.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace quorv::platform {
namespace {

// The process id keeps names apart between runs, so leftover items or a parallel run cannot
// collide.
std::string unique_service(const char* tag) {
  return std::string("app.quorvanel.test.") + tag + "." + std::to_string(getpid());
}

TEST(SecretServiceKeychain, StoresReplacesAndDeletesOneItem) {
  auto keychain = make_secret_service_keychain(unique_service("cycle"), "session");
  // Clears anything left behind. Reading a missing item succeeds with nullopt rather than failing.
  ASSERT_TRUE(keychain->remove().ok());
  auto missing = keychain->read();
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(*missing, std::nullopt);

  // Newlines and non-ASCII characters check that the stored text comes back byte for byte.
  const std::string jar = "[\n  {\n    \"raw_cookie\": \"sid=\u00e9t\u00e9\"\n  }\n]";
  ASSERT_TRUE(keychain->write(jar).ok());
  auto stored = keychain->read();
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, jar);

  // A second write replaces the item instead of adding another.
  ASSERT_TRUE(keychain->write("[]").ok());
  EXPECT_EQ(*keychain->read(), std::optional<std::string>("[]"));

  ASSERT_TRUE(keychain->remove().ok());
  EXPECT_EQ(*keychain->read(), std::nullopt);
  EXPECT_TRUE(keychain->remove().ok()) << "deleting a missing item is not a failure";
}

// The same service with another account, and the same account under another service, each address
// a separate item.
TEST(SecretServiceKeychain, ItemsAreKeptApartByServiceAndAccount) {
  const std::string service = unique_service("apart");
  auto ours = make_secret_service_keychain(service, "session");
  auto other_account = make_secret_service_keychain(service, "other");
  auto other_service = make_secret_service_keychain(service + ".x", "session");
  ASSERT_TRUE(ours->write("ours").ok());
  ASSERT_TRUE(other_account->write("theirs").ok());
  EXPECT_EQ(*ours->read(), std::optional<std::string>("ours"));
  EXPECT_EQ(*other_account->read(), std::optional<std::string>("theirs"));
  EXPECT_EQ(*other_service->read(), std::nullopt);
  ASSERT_TRUE(ours->remove().ok());
  // Removing one item leaves the other account's item in place.
  EXPECT_EQ(*other_account->read(), std::optional<std::string>("theirs"));
  ASSERT_TRUE(other_account->remove().ok());
}

}  // namespace
}  // namespace quorv::platform
