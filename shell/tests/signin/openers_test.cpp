#include "signin/openers.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <thread>

#include "runtime/runtime.hpp"

namespace quorv::signin {
namespace {

using namespace std::chrono_literals;

const std::string kOrigin = "https://api.quorvanel.test";
const std::string kToken(43, 'T');
const std::string kContinue = kOrigin + "/auth/continue?id=" + kToken + "&ticket=" + kToken;

TEST(OpenAuth, OnlyTheContinuePageOfTheApiOriginOpens) {
  struct Case {
    std::string value;
    std::optional<std::string> opens;  // nothing: "Invalid authentication URL"
  };
  const std::string t42(42, 'T');
  const std::vector<Case> cases = {
      {kContinue, kContinue},
      {kContinue + "&extra=1#section", kContinue + "&extra=1#section"},
      {kOrigin + "/auth/continue?ticket=" + kToken + "&id=" + kToken + "&id=x",
       kOrigin + "/auth/continue?ticket=" + kToken + "&id=" + kToken + "&id=x"},
      // Written back as a browser writes it.
      {"HTTPS://API.Quorvanel.test:443/auth/continue?id=" + kToken + "&ticket=" + kToken, kContinue},
      {kOrigin + "/auth/continue?id=" + kToken + "&ticket=" + t42, std::nullopt},
      {kOrigin + "/auth/continue?id=" + kToken, std::nullopt},
      {kOrigin + "/auth/continue?id=" + kToken + "&ticket=" + kToken + "%20", std::nullopt},
      {kOrigin + "/auth/continue/?id=" + kToken + "&ticket=" + kToken, std::nullopt},
      {kOrigin + "/auth/./continue?id=" + kToken + "&ticket=" + kToken, std::nullopt},
      {"http://api.quorvanel.test/auth/continue?id=" + kToken + "&ticket=" + kToken, std::nullopt},
      {"https://evil.test/auth/continue?id=" + kToken + "&ticket=" + kToken, std::nullopt},
      {"https://api.quorvanel.test:8443/auth/continue?id=" + kToken + "&ticket=" + kToken, std::nullopt},
      {"https://user@api.quorvanel.test/auth/continue?id=" + kToken + "&ticket=" + kToken, std::nullopt},
      {"/auth/continue?id=" + kToken + "&ticket=" + kToken, std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = check_auth_address(kOrigin, c.value);
    if (c.opens) {
      ASSERT_TRUE(checked.ok()) << c.value;
      EXPECT_EQ(*checked, *c.opens) << c.value;
    } else {
      ASSERT_FALSE(checked.ok()) << c.value;
      EXPECT_EQ(checked.error(), kInvalidAuthUrl) << c.value;
    }
  }
}

TEST(OpenAccountLink, OnlyThePrivacyPageExactly) {
  EXPECT_TRUE(check_account_link(kPrivacyPageAddress).ok());
  for (const std::string& value : {std::string(kPrivacyPageAddress) + "#", std::string("https://quorvanel.app/privacy"),
                                   std::string("https://quorvanel.app/privacy/?x=1"),
                                   std::string("http://quorvanel.app/privacy/"), std::string("")}) {
    auto checked = check_account_link(value);
    ASSERT_FALSE(checked.ok()) << value;
    EXPECT_EQ(checked.error(), kInvalidAccountLink) << value;
  }
}

TEST(OpenInBrowser, AnswersTheOpenersOutcomeOrGivesUpOnCancel) {
  runtime::Runtime rt{1};
  // An opener that answers from another thread, as the GTK thread does.
  BrowserOpener answers = [](std::string, std::function<void(Result<void>)> done) {
    std::thread([done = std::move(done)] { done(fail(kCouldNotOpenBrowser)); }).detach();
  };
  auto failed = asio::co_spawn(asio::make_strand(rt.executor()), open_in_browser(answers, "https://x.test/", {}),
                               asio::use_future)
                    .get();
  EXPECT_EQ(failed.error(), kCouldNotOpenBrowser);

  BrowserOpener succeeds = [](std::string, std::function<void(Result<void>)> done) { done({}); };
  EXPECT_TRUE(asio::co_spawn(asio::make_strand(rt.executor()), open_in_browser(succeeds, "https://x.test/", {}),
                             asio::use_future)
                  .get()
                  .ok());

  // An opener that never answers (a portal that hangs) does not hold the sign-in past its cancel.
  std::function<void(Result<void>)> kept;
  BrowserOpener hangs = [&kept](std::string, std::function<void(Result<void>)> done) { kept = std::move(done); };
  runtime::CancelSignal cancel;
  auto waiting = asio::co_spawn(asio::make_strand(rt.executor()), open_in_browser(hangs, "https://x.test/", cancel),
                                asio::use_future);
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  cancel.cancel();
  EXPECT_FALSE(waiting.get().ok());
  kept({});  // a late answer goes nowhere
}

}  // namespace
}  // namespace quorv::signin
