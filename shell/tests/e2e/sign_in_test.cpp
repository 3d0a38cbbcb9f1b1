// Signing in from the desktop as a user does: "Sign in" opens the service's page in the browser
// (here a recording https handler registered in the test's own XDG folder, reached through the
// real GIO path), the test plays the browser against the dev service, and the return link is
// handed to the running instance by a second launch, as a browser does. The session lands in the
// real keyring (gnome-keyring under scripts/test-env), survives a restart and goes on sign-out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "e2e/dev_service.hpp"
#include "e2e/webdriver.hpp"

using namespace quorv::e2e;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOrigin = quorv::e2e::service_origin();

// The session item in the keyring, as another program of the desktop reads it.
std::string keyring_item() {
  try {
    return quorv::e2e::run_capture({"secret-tool", "lookup", "service", QUORV_IDENTIFIER, "account", "session"});
  } catch (const std::exception&) {
    return "";  // no item
  }
}

constexpr const char* kVisibleText = "return document.body.innerText";

TEST(DesktopSignIn, ThroughTheBrowserIntoTheKeyringAcrossARestartAndOutAgain) {
  DevService service;
  const json ana = service.control("create-user", {{"name", "Ana"}, {"email", "ana@example.test"}});
  const std::string ana_id = ana.at("id").get<std::string>();
  // Ana already works with Quorvanel elsewhere: her list is set up.
  service.control(
      "apply-action",
      {{"accountId", ana_id}, {"action", {{"kind", "setup"}, {"timezone", "UTC"}, {"titles", {"From the phone"}}}}});

  char t[] = "/tmp/quorv-e2e-signin-XXXXXX";
  const fs::path data_home = mkdtemp(t);
  register_recording_browser(data_home);
  forget_keyring_session();

  {
    Session s(desktop_options(data_home));
    s.wait_until("return document.querySelector('#root')?.childElementCount > 0");
    ASSERT_TRUE(eventually([&] {
      return s.execute("return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Sign in')")
          .get<bool>();
    }));
    screenshot("signin-1-signed-out");
    s.click(button_with_text(s, "Sign in"));

    // The browser got exactly the service's sign-in page for this sign-in.
    const fs::path opened = data_home / "opened-url";
    ASSERT_TRUE(eventually([&] { return fs::exists(opened) && !read_file(opened).empty(); })) << "no browser opened";
    std::string login_url = read_file(opened);
    ASSERT_EQ(login_url.back(), '\n');
    login_url.pop_back();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(login_url, m,
                                 std::regex(std::regex_replace(kOrigin, std::regex(R"([.])"), R"(\.)") +
                                            R"(/auth/desktop/login\?id=([A-Za-z0-9_-]{43})&chooser=1)")))
        << login_url;
    const std::string id = m[1];
    EXPECT_TRUE(eventually([&] { return page_shows(s, "Finish signing in in your browser."); }));
    screenshot("signin-2-waiting");

    // The browser step: the page, the user's choice, and the redirect to the return link.
    ASSERT_EQ(service.get(login_url).status, 200);
    const auto approved = service.get(kOrigin + "/auth/desktop/approve?id=" + id + "&user=" + ana_id);
    ASSERT_TRUE(approved.status == 302 || approved.status == 303) << approved.status << approved.body;
    ASSERT_EQ(approved.location.rfind("quorvanel-desktop://auth?id=" + id + "&code=", 0), 0u) << approved.location;
    // A link for another sign-in changes nothing; the real one completes it.
    open_link(data_home, "quorvanel-desktop://auth?id=" + std::string(43, 'x') + "&code=nothing");
    open_link(data_home, approved.location);

    ASSERT_TRUE(eventually([&] { return page_shows(s, "From the phone"); }, 30s)) << s.execute(kVisibleText);
    EXPECT_FALSE(page_shows(s, "Finish signing in in your browser."));
    screenshot("signin-3-signed-in");
    const std::string item = keyring_item();
    EXPECT_NE(item.find("\"raw_cookie\": \"quorv_session="), std::string::npos) << item;

    // A task added here reaches the service.
    const auto composer = s.find("input[aria-label='Add a task to the list']");
    s.type(composer, "Added on the desktop\xEE\x80\x87");  // U+E007: Enter
    EXPECT_TRUE(eventually([&] {
      const json doc = service.control("workspace", {{"accountId", ana_id}});
      return doc.dump().find("Added on the desktop") != std::string::npos;
    })) << "the task never reached the service";
    screenshot("signin-4-task-added");
    EXPECT_TRUE(s.quit_app());
  }

  {
    // Restarted: the session comes back from the keyring; the service sees it.
    const auto before = service.control("requests").size();
    Session s(desktop_options(data_home));
    s.wait_until("return document.querySelector('#root')?.childElementCount > 0");
    EXPECT_TRUE(eventually([&] {
      const json log = service.control("requests");
      for (std::size_t i = before; i < log.size(); ++i) {
        if (log[i].value("path", "") == "/auth/session" && log[i].value("status", json(0)) == json(200)) return true;
      }
      return false;
    })) << "no signed-in session check after the restart";
    ASSERT_TRUE(eventually([&] { return page_shows(s, "Added on the desktop"); }));
    EXPECT_FALSE(
        s.execute("return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Sign in')")
            .get<bool>());
    screenshot("signin-5-after-restart");

    // Sign out from the account menu: the keyring keeps no session.
    s.click(button_with_text(s, "Ana"));
    ASSERT_TRUE(eventually([&] { return page_shows(s, "Sign out"); }));
    s.click(s.find("[role=menuitem]"));
    ASSERT_TRUE(eventually([&] {
      const std::string now = keyring_item();
      return now.find("quorv_session") == std::string::npos;
    })) << keyring_item();
    EXPECT_EQ(json::parse(keyring_item(), nullptr, false), json::array());
    EXPECT_TRUE(eventually([&] { return page_shows(s, "Sign in"); }));
    screenshot("signin-6-signed-out");
  }
  fs::remove_all(data_home);
}

}  // namespace
