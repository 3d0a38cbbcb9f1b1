// Each window renders the tree of its role, and the main window's page reaches the API proxy.
#include <gtest/gtest.h>

#include <stdexcept>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::Session;

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The web processes of this session's application: the children named WebKitWebProcess of the
// process that was started with the session's data folder.
std::vector<int> web_processes(const Session& s) {
  const std::string marker = "XDG_DATA_HOME=" + s.data_home().string() + std::string(1, '\0');
  std::map<int, int> parent;
  std::map<int, std::string> name;
  int app = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(id);
    const std::string stat = read_all(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    name[pid] = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
    parent[pid] = std::atoi(stat.c_str() + close + 4);
    if (name[pid] == "quorvanel" && read_all(entry.path() / "environ").find(marker) != std::string::npos) app = pid;
  }
  std::vector<int> found;
  for (const auto& [pid, ppid] : parent) {
    for (int up = ppid; up > 1 && parent.contains(up); up = parent[up]) {
      if (up == app) {
        if (name[pid] == "WebKitWebProces") found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

std::vector<std::string> environment_of(int pid) {
  const std::string all = read_all("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> out;
  for (std::size_t at = 0; at < all.size();) {
    const auto end = all.find('\0', at);
    out.push_back(all.substr(at, end - at));
    at = end == std::string::npos ? all.size() : end + 1;
  }
  return out;
}

std::string heading(Session& s) {
  s.wait_until("return !!document.querySelector('h1')");
  return s.execute("return document.querySelector('h1').textContent").get<std::string>();
}

}  // namespace

TEST(Roles, MainWindowRendersTheApplicationWithItsDesktopMarks) {
  Session s;
  s.switch_to_page("main");
  s.wait_until("return location.pathname === '/app/list' && !!document.querySelector('#main-content')");
  EXPECT_TRUE(s.execute("return document.documentElement.classList.contains('desktop-shell')").get<bool>());
  EXPECT_EQ(s.execute("return getComputedStyle(document.documentElement).getPropertyValue('--desktop-titlebar-height')")
                .get<std::string>(),
            "38px");
  EXPECT_EQ(s.execute("return document.querySelectorAll('.desktop-titlebar').length").get<int>(), 1);
}

TEST(Roles, QuickAddPanelRendersItsViewAndNoRouter) {
  Session s;
  s.switch_to_page("main");
  s.wait_until("return !!document.querySelector('#main-content')");
  s.switch_to_page("/app/quick-add");
  EXPECT_EQ(heading(s), "Quick add");
  EXPECT_EQ(s.execute("return document.querySelectorAll('#main-content, .desktop-titlebar').length").get<int>(), 0);
  EXPECT_FALSE(s.execute("return document.documentElement.classList.contains('desktop-shell')").get<bool>());
  // The panel's page runs in the main window's web process, not in one of its own.
  EXPECT_EQ(web_processes(s).size(), 1U);
}

TEST(Roles, MainWindowRequestsTravelThroughTheProxyChecks) {
  Session s;
  s.switch_to_page("main");
  s.wait_until("return !!document.querySelector('#main-content')");
  const auto call = [&](const json& request) {
    return s.execute_async("quorvDesktop.request(arguments[0]).then((r) => done(['ok', r]), (e) => done(e.message))",
                           json::array({request}));
  };
  // A path the allow-list does not name is refused by the proxy itself, not by a placeholder.
  EXPECT_EQ(call({{"id", "r1"}, {"path", "/api/not-a-route"}, {"method", "GET"}}), "API route not permitted");
  EXPECT_EQ(call({{"id", "r2"}, {"path", "/api/./workspace"}, {"method", "GET"}}), "Invalid API path");
}

TEST(Roles, MiniFocusPanelRendersItsViewAndNoRouter) {
  Session s;
  s.switch_to_page("main");
  s.wait_until("return !!document.querySelector('#main-content')");
  const json opened =
      s.execute_async("quorvDesktop.openMiniFocus().then(() => done('opened'), (e) => done(e.message))");
  ASSERT_EQ(opened, "opened");
  s.switch_to_page("/app/mini-focus");
  // Before the first list is set up the main window publishes no focus snapshot.
  s.wait_until("return document.querySelector('h1')?.textContent === 'Open Quorvanel to get started'");
  EXPECT_EQ(s.execute("return document.querySelectorAll('#main-content, .desktop-titlebar').length").get<int>(), 0);
  // Like the quick-add panel, it runs in the main window's web process.
  EXPECT_EQ(web_processes(s).size(), 1U);
}

TEST(Roles, TheWebProcessSizesItsJavaScriptHeapAndChoosesItsBuffersAsTheShellSays) {
  Session s;
  s.switch_to_page("main");
  s.wait_until("return !!document.querySelector('#main-content')");
  const auto pids = web_processes(s);
  ASSERT_EQ(pids.size(), 1U);
  const auto env = environment_of(pids.front());
  EXPECT_NE(std::find(env.begin(), env.end(), "JSC_forceRAMSize=402653184"), env.end());
  // Without a GPU (no render node) it runs with WebKit's GPU buffers off, as the shell does.
  bool gpu = false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    gpu = gpu || it->path().filename().string().starts_with("renderD");
  }
  const bool skipped = std::find(env.begin(), env.end(), "WEBKIT_DISABLE_DMABUF_RENDERER=1") != env.end();
  EXPECT_EQ(skipped, !gpu);
}
