// The real binary, driven through WebKitWebDriver under Xvfb.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "e2e/webdriver.hpp"

using quorv::e2e::json;
using quorv::e2e::Session;

namespace {

constexpr const char* kFirstRender =
    "const root = document.getElementById('root');"
    "return !!root && root.childElementCount > 0;";

// Invokes through the engine's channel itself, so the answer is the shell's, whatever script the
// window was given.
constexpr const char* kRawInvoke =
    "window.webkit.messageHandlers.quorvInvoke.postMessage({ command: arguments[0], argument: {} })"
    ".then((v) => done(['resolved', v]), (e) => done(['rejected', typeof e === 'string' ? e : String(e.message)]));";

}  // namespace

TEST(DesktopApp, MainWindowShowsTheWebApplicationOnScreen) {
  Session s;
  s.wait_until(kFirstRender);
  EXPECT_EQ(s.url().rfind("app://localhost/app", 0), 0u) << s.url();
  EXPECT_EQ(s.execute("return document.title").get<std::string>(), "Quorvanel · One list. One task at a time.");

  // What the display shows inside the window, taken from the X server, not from the engine.
  const json rect = s.window_rect();
  const int w = rect.at("width"), h = rect.at("height"), x = rect.at("x"), y = rect.at("y");
  ASSERT_GT(w, 100);
  ASSERT_GT(h, 100);
  std::ostringstream crop;
  crop << w << "x" << h << "+" << std::max(x, 0) << "+" << std::max(y, 0);
  // The first frame reaches the screen shortly after the first render; look a few times (the
  // shell's window buttons are drawn before it, so a few colours alone do not mean the page).
  long colours = 0;
  double deviation = 0;
  std::string stats;
  for (int attempt = 0; attempt < 50 && (colours <= 8 || deviation <= 0.01); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char t[] = "/tmp/quorv-shot-XXXXXX.png";
    const int fd = mkstemps(t, 4);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string shot = t;
    quorv::e2e::run_capture(
        {"import", "-display", std::getenv("DISPLAY"), "-window", "root", "-crop", crop.str(), "png:" + shot});
    stats = quorv::e2e::run_capture({"convert", shot, "-format", "%k %[fx:standard_deviation]", "info:"});
    std::filesystem::remove(shot);
    std::istringstream in(stats);
    in >> colours >> deviation;
  }
  // A blank (single-colour) window has one colour and no deviation; rendered text has many.
  EXPECT_GT(colours, 8) << stats;
  EXPECT_GT(deviation, 0.01) << stats;
}

TEST(DesktopApp, ClickReadTextAndInvokeThroughTheRealBinary) {
  Session s;
  s.wait_until(kFirstRender);

  // A probe element of the test's own, clicked with a real pointer event through the driver.
  s.execute(
      "const b = document.createElement('button');"
      "b.id = 'e2e-probe'; b.textContent = 'clicked 0'; let n = 0;"
      "b.style = 'position:fixed;left:40px;top:80px;z-index:99999;width:160px;height:40px';"
      "b.addEventListener('click', (e) => { if (e.isTrusted) b.textContent = 'clicked ' + (++n); });"
      "document.body.appendChild(b);");
  const auto probe = s.find("#e2e-probe");
  s.click(probe);
  s.click(probe);
  EXPECT_EQ(s.text(probe), "clicked 2");

  // A value round trip answered by the shell, and a refusal whose text names the command.
  EXPECT_EQ(s.execute_async(kRawInvoke, json::array({"plugin:window|start_dragging"})),
            json::array({"resolved", nullptr}));
  const json refused = s.execute_async(kRawInvoke, json::array({"no_such_command"}));
  ASSERT_EQ(refused.at(0), "rejected") << refused.dump();
  EXPECT_NE(refused.at(1).get<std::string>().find("no_such_command"), std::string::npos) << refused.dump();
}

TEST(DesktopApp, ServedDocumentEnforcesTheContentSecurityPolicy) {
  Session s;
  s.wait_until(kFirstRender);
  const json result = s.execute_async(
      "window.__inlineRan = false;"
      "document.addEventListener('securitypolicyviolation', (e) => done(['blocked', e.violatedDirective]));"
      "const el = document.createElement('script');"
      "el.textContent = 'window.__inlineRan = true;';"
      "document.head.appendChild(el);"
      "setTimeout(() => done(['ran', window.__inlineRan]), 2000);");
  EXPECT_EQ(result.at(0), "blocked") << result.dump();
  EXPECT_EQ(s.execute("return window.__inlineRan").get<bool>(), false);
}

TEST(DesktopApp, IndexedDbAndLocalStorageSurviveARestart) {
  char t[] = "/tmp/quorv-e2e-home-XXXXXX";
  const std::filesystem::path home = mkdtemp(t);
  const std::string stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  {
    Session first(quorv::e2e::SessionOptions{home, {}, {}, {}});
    first.wait_until(kFirstRender);
    const json written = first.execute_async(
        "localStorage.setItem('e2e.persist', arguments[0]);"
        "const open = indexedDB.open('e2e-persist', 1);"
        "open.onupgradeneeded = () => open.result.createObjectStore('kv');"
        "open.onerror = () => done('open failed: ' + open.error);"
        "open.onsuccess = () => {"
        "  const tx = open.result.transaction('kv', 'readwrite');"
        "  tx.objectStore('kv').put(arguments[0], 'stamp');"
        "  tx.oncomplete = () => { open.result.close(); done('ok'); };"
        "  tx.onerror = () => done('write failed: ' + tx.error);"
        "};",
        json::array({stamp}));
    ASSERT_EQ(written, "ok");
    EXPECT_TRUE(first.quit_app());
  }
  {
    Session second(quorv::e2e::SessionOptions{home, {}, {}, {}});
    second.wait_until(kFirstRender);
    EXPECT_EQ(second.execute("return localStorage.getItem('e2e.persist')"), stamp);
    const json read = second.execute_async(
        "const open = indexedDB.open('e2e-persist', 1);"
        "open.onupgradeneeded = () => open.result.createObjectStore('kv');"
        "open.onsuccess = () => {"
        "  const get = open.result.transaction('kv').objectStore('kv').get('stamp');"
        "  get.onsuccess = () => done(get.result === undefined ? null : get.result);"
        "  get.onerror = () => done('read failed');"
        "};"
        "open.onerror = () => done('open failed');");
    EXPECT_EQ(read, stamp);
  }
  // The web data stays in a private folder under the identifier's directory.
  bool found_private = false;
  for (const auto& e : std::filesystem::directory_iterator(home)) {
    const auto web = e.path() / "webdata";
    if (std::filesystem::exists(web)) {
      found_private = (std::filesystem::status(web).permissions() & std::filesystem::perms::all) ==
                      std::filesystem::perms::owner_all;
    }
  }
  EXPECT_TRUE(found_private);
  std::filesystem::remove_all(home);
}
