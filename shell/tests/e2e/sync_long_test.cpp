// Nothing the user was shown as saved is lost or doubled: the real binary, signed in to the dev
// service over HTTPS, is killed with SIGKILL in the middle of its work and restarted on the same
// profile; and a long run of list actions goes through page, bridge, API proxy and libcurl while
// the service fails about a third of the requests. The device's database is read through the page
// (IndexedDB), the service's copy through its control calls.
//
// Defaults: 24 kills and 200 actions. QUORV_E2E_KILLS, QUORV_E2E_ACTIONS and QUORV_E2E_SEED make
// longer or other runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/dev_service.hpp"
#include "e2e/webdriver.hpp"

using namespace quorv::e2e;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

constexpr const char* kComposer = "input[aria-label='Add a task to the list']";

// The account row, its confirmed and local copies and its queue, straight from IndexedDB. The
// confirmed copy is a record of the bases table, or (older layout) part of the row; the tasks of
// each copy are records of their own (keyed [row, id], the order under id 0) when its holder
// carries a stamp, or (older layouts) part of the copy.
constexpr const char* kReadDevice = R"(
const id = arguments[0];
const open = indexedDB.open('quorvanel-offline');
open.onerror = () => done({ error: String(open.error) });
open.onsuccess = () => {
  const db = open.result;
  try {
    const split = db.objectStoreNames.contains('bases');
    const perTask = db.objectStoreNames.contains('localTasks');
    const basePerTask = db.objectStoreNames.contains('baseTasks');
    const stores = ['workspaces', 'outbox'].concat(split ? ['bases'] : [], perTask ? ['localTasks'] : [],
                                                  basePerTask ? ['baseTasks'] : []);
    const tx = db.transaction(stores, 'readonly');
    const row = tx.objectStore('workspaces').get(id);
    const base = split ? tx.objectStore('bases').get(id) : null;
    const range = IDBKeyRange.bound([id, -Infinity], [id, [[]]]);
    const records = perTask ? tx.objectStore('localTasks').getAll(range) : null;
    const baseRecords = basePerTask ? tx.objectStore('baseTasks').getAll(range) : null;
    const queue = tx.objectStore('outbox').getAll();
    const tasks = (doc) => doc.tasks.map((t) => ({ id: t.id, title: t.title, completed: t.completed }));
    const joined = (doc, stamp, found) => {
      if (stamp === undefined) return doc;
      const order = found.result.find((r) => r.id === 0);
      if (!order) throw new Error('no task order for ' + id);
      const byId = new Map(found.result.filter((r) => r.id !== 0).map((r) => [r.id, r.task]));
      return { ...doc, tasks: order.order.map((taskId) => {
        if (!byId.has(taskId)) throw new Error('no record of task ' + taskId);
        return byId.get(taskId);
      }) };
    };
    tx.oncomplete = () => {
      db.close();
      try {
        if (!row.result) return done({ error: 'no row ' + id });
        const confirmed = split ? base.result?.document : row.result.base;
        if (!confirmed) return done({ error: 'no confirmed copy of ' + id });
        done({
          base: tasks(split ? joined(confirmed, base.result.stamp, baseRecords) : confirmed),
          local: tasks(joined(row.result.local, row.result.localStamp, records)),
          uploadError: row.result.uploadError ?? null,
          outbox: queue.result
            .filter((e) => e.workspaceId === id)
            .map((e) => ({ id: e.id, order: e.order, state: e.state, kind: e.action.kind,
                           taskIds: (e.action.tasks ?? []).map((t) => t.id) })),
        });
      } catch (error) {
        done({ error: String(error) });
      }
    };
    tx.onerror = () => done({ error: String(tx.error) });
  } catch (error) {
    db.close();
    done({ error: String(error) });
  }
};)";

struct TaskCopy {
  std::string id;
  std::string title;
  bool completed = false;
  bool operator==(const TaskCopy&) const = default;
  bool operator<(const TaskCopy& o) const { return id < o.id; }
};

std::vector<TaskCopy> task_list(const json& tasks) {
  std::vector<TaskCopy> out;
  for (const auto& t : tasks) out.push_back({t.at("id"), t.at("title"), t.at("completed")});
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, int> title_counts(const std::vector<TaskCopy>& tasks) {
  std::map<std::string, int> out;
  for (const auto& t : tasks) out[t.title] += 1;
  return out;
}

std::string describe(const std::vector<TaskCopy>& tasks) {
  std::string out;
  for (const auto& t : tasks) out += t.title + (t.completed ? " (crossed) " : " ") + t.id.substr(0, 8) + "\n";
  return out;
}

// NOLINTNEXTLINE(bugprone-exception-escape): the moves of json members only assert
struct DeviceState {
  std::vector<TaskCopy> base;
  std::vector<TaskCopy> local;
  json outbox;
  json upload_error;
};

DeviceState read_device(Session& s, const std::string& row_id) {
  const json answer = s.execute_async(kReadDevice, json::array({row_id}));
  if (answer.contains("error")) throw std::runtime_error(answer.at("error").get<std::string>());
  return {task_list(answer.at("base")), task_list(answer.at("local")), answer.at("outbox"), answer.at("uploadError")};
}

std::vector<TaskCopy> service_tasks(DevService& service, const std::string& account) {
  return task_list(service.control("workspace", {{"accountId", account}}).at("tasks"));
}

// Answers true once the script, given the argument, answers true.
bool page_until(Session& s, const std::string& script, const json& argument, std::chrono::milliseconds limit = 15s) {
  return eventually([&] { return s.execute(script, json::array({argument})) == json(true); }, limit);
}

constexpr const char* kCaptured =
    "const input = document.querySelector(\"input[aria-label='Add a task to the list']\");"
    "return !!input && input.value === '' && !input.readOnly &&"
    "  !!document.querySelector(`[aria-label=\"Cross off: ${arguments[0]}\"]`);";

// Types the title and Enter into the composer; the composer empties once the store saved it.
void type_task(Session& s, const std::string& title) { s.type(s.find(kComposer), title + "\xEE\x80\x87"); }

void add_task(Session& s, const std::string& title) {
  type_task(s, title);
  if (!page_until(s, kCaptured, title)) throw std::runtime_error("not saved: " + title);
}

// The workspace is open and working: the list with its composer, signed in, nothing blocked.
void expect_workspace_open(Session& s) {
  s.wait_until("const root = document.getElementById('root'); return !!root && root.childElementCount > 0;", 30000);
  ASSERT_TRUE(eventually(
      [&] {
        return s.execute("return !!document.querySelector(arguments[0])", json::array({kComposer})) == json(true);
      },
      30s))
      << s.execute("return document.body.innerText");
  EXPECT_FALSE(page_shows(s, "Could not upgrade")) << s.execute("return document.body.innerText");
}

// Scrolls the list's scroller down from the top until the row matching arguments[0] is drawn,
// then brings it to the middle of the view; answers whether it was found.
constexpr const char* kScrollToRow = R"(
  const css = arguments[0];
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  let scroller = document.querySelector('[aria-posinset]');
  while (scroller && scroller !== document.body) {
    if (/(auto|scroll)/.test(getComputedStyle(scroller).overflowY) && scroller.scrollHeight > scroller.clientHeight) break;
    scroller = scroller.parentElement;
  }
  if (!scroller || scroller === document.body) scroller = document.scrollingElement;
  (async () => {
    for (let top = 0; ; top += Math.max(100, scroller.clientHeight / 2)) {
      const row = document.querySelector(css);
      if (row) {
        row.scrollIntoView({ block: 'center' });
        await frames();
        done(true);
        return;
      }
      if (top > scroller.scrollHeight) return done(false);
      scroller.scrollTop = top;
      await frames();
    }
  })();
)";

// A user with a list set up elsewhere, and a fresh profile of this device signed in as them.
struct SignedInDevice {
  std::string user;
  std::string row_id;
  fs::path data_home;
};

SignedInDevice set_up_device(DevService& service, const std::string& label) {
  const json user = service.control("create-user", {{"name", "Ana"}, {"email", label + "@example.test"}});
  SignedInDevice device;
  device.user = user.at("id").get<std::string>();
  device.row_id = "account:" + device.user;
  service.control("apply-action", {{"accountId", device.user},
                                   {"action", {{"kind", "setup"}, {"timezone", "UTC"}, {"titles", {"Seed"}}}}});
  char t[] = "/tmp/quorv-e2e-sync-XXXXXX";
  device.data_home = mkdtemp(t);
  register_recording_browser(device.data_home);
  forget_keyring_session();
  return device;
}

// The app without the accessibility bridge: the bus's registry stalls a start for its reply
// time-out after a client was killed, which says nothing about the app's own data.
SessionOptions app_options(const SignedInDevice& device) {
  SessionOptions o = desktop_options(device.data_home);
  o.env["NO_AT_BRIDGE"] = "1";
  return o;
}

void sign_in_device(Session& s, DevService& service, const SignedInDevice& device) {
  s.wait_until("const root = document.getElementById('root'); return !!root && root.childElementCount > 0;", 30000);
  sign_in(s, service, device.data_home, device.user);
  if (!eventually([&] { return page_shows(s, "Seed"); }, 30s)) throw std::runtime_error("not signed in");
}

// Waits until the service, the confirmed copy and the local copy hold the same tasks and nothing
// is queued; leaves what it saw last in `state` and `server`.
testing::AssertionResult settles(Session& s, DevService& service, const SignedInDevice& device,
                                 std::chrono::seconds limit, DeviceState& state, std::vector<TaskCopy>& server) {
  const bool agreed = eventually(
      [&] {
        state = read_device(s, device.row_id);
        server = service_tasks(service, device.user);
        return state.outbox.empty() && state.base == server && state.local == server;
      },
      limit);
  if (agreed) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "service:\n"
                                     << describe(server) << "confirmed:\n"
                                     << describe(state.base) << "local:\n"
                                     << describe(state.local) << "queue: " << state.outbox.dump();
}

}  // namespace

TEST(DesktopCrash, SigkilledMidWorkKeepsEverySavedTaskExactlyOnce) {
  const int kills = setting("QUORV_E2E_KILLS", 24);
  const unsigned seed = static_cast<unsigned>(setting("QUORV_E2E_SEED", 25));
  std::mt19937 random(seed);
  DevService service;
  const SignedInDevice device = set_up_device(service, "crash");

  // Slow, and sometimes lost, answers to the uploads: kills land while requests are out, and
  // after some the service has the task while the device does not know it.
  const std::string uploads = "^/api/workspace/(sync/)?actions$";
  service.control("fail", {{"path", uploads},
                           {"times", nullptr},
                           {"chance", 0.2},
                           {"seed", seed},
                           {"applyThenFail", true},
                           {"status", 502}});
  service.control("fail",
                  {{"path", uploads}, {"times", nullptr}, {"chance", 0.5}, {"seed", seed + 1}, {"delayMs", 400}});

  std::set<std::string> saved;   // shown as saved before the kill
  std::set<std::string> unsure;  // typed, the kill came before the page showed it saved
  int next = 0;
  int mid_write = 0, mid_queue = 0, mid_push = 0;
  {
    Session s(app_options(device));
    sign_in_device(s, service, device);
    s.kill_app();
  }
  for (int round = 0; round < kills; ++round) {
    SCOPED_TRACE("after kill " + std::to_string(round) + " (seed " + std::to_string(seed) + ")");
    Session s(app_options(device));
    expect_workspace_open(s);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(page_shows(s, "Sign in"));

    const DeviceState state = read_device(s, device.row_id);
    const auto counts = title_counts(state.local);
    for (const auto& title : saved) EXPECT_EQ(counts.contains(title) ? counts.at(title) : 0, 1) << title;
    for (const auto& title : unsure) EXPECT_LE(counts.contains(title) ? counts.at(title) : 0, 1) << title;
    for (const auto& [title, n] : counts) EXPECT_EQ(n, 1) << title << "\n" << describe(state.local);
    // The queue is one ordered run of distinct entries, none refused, and the local copy is the
    // confirmed copy plus what the queue adds.
    std::set<std::string> ids, queued;
    std::set<double> orders;
    for (const auto& e : state.outbox) {
      EXPECT_TRUE(ids.insert(e.at("id").get<std::string>()).second) << state.outbox.dump();
      EXPECT_TRUE(orders.insert(e.at("order").get<double>()).second) << state.outbox.dump();
      EXPECT_NE(e.at("state"), "blocked") << e.dump();
      EXPECT_EQ(e.at("kind"), "capture") << e.dump();
      for (const auto& id : e.at("taskIds")) queued.insert(id.get<std::string>());
    }
    std::set<std::string> expected_local = queued, local_ids;
    for (const auto& t : state.base) expected_local.insert(t.id);
    for (const auto& t : state.local) local_ids.insert(t.id);
    EXPECT_EQ(local_ids, expected_local) << describe(state.local) << state.outbox.dump();

    // Some saved tasks, then the kill: right after Enter (the save itself), right after the save
    // (queued, the upload starting) or a moment later (the upload out).
    const int before = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < before; ++i) {
      const std::string title = "C" + std::to_string(++next);
      add_task(s, title);
      saved.insert(title);
    }
    const int mode = std::uniform_int_distribution<int>(0, 2)(random);
    if (mode == 0) {
      const std::string title = "C" + std::to_string(++next);
      type_task(s, title);
      unsure.insert(title);
      ++mid_write;
    } else if (mode == 1) {
      ++mid_queue;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 700)(random)));
      ++mid_push;
    }
    s.kill_app();
  }

  // Back without faults: everything reaches the service once and the three copies agree.
  service.control("clear-faults");
  Session s(app_options(device));
  expect_workspace_open(s);
  if (HasFatalFailure()) return;
  DeviceState state;
  std::vector<TaskCopy> server;
  ASSERT_TRUE(settles(s, service, device, 90s, state, server));
  const auto counts = title_counts(server);
  int lost = 0, doubled = 0, unsure_kept = 0;
  for (const auto& title : saved) lost += counts.contains(title) ? 0 : 1;
  for (const auto& [title, n] : counts) doubled += n > 1 ? n - 1 : 0;
  for (const auto& title : unsure) unsure_kept += counts.contains(title) ? 1 : 0;
  for (const auto& [title, n] : counts) {
    EXPECT_TRUE(title == "Seed" || saved.contains(title) || unsure.contains(title)) << "unknown task " << title;
  }
  // Uploads the service never finished answering: a kill cut them off.
  int cut_off = 0;
  for (const auto& r : service.control("requests")) {
    if (r.value("status", json(0)) == "aborted" && r.value("path", "").find("actions") != std::string::npos) ++cut_off;
  }
  std::printf(
      "crash: %d kills (%d mid-write, %d mid-queue, %d mid-upload), %zu tasks saved, %d lost, %d doubled; "
      "%d of %zu typed just before a kill were kept; %d uploads cut off by a kill\n",
      kills, mid_write, mid_queue, mid_push, saved.size(), lost, doubled, unsure_kept, unsure.size(), cut_off);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  screenshot("crash-after-last-kill");
  EXPECT_TRUE(s.quit_app());
  fs::remove_all(device.data_home);
}

TEST(DesktopSoak, ListActionsThroughAThirdOfRequestsFailingArriveExactlyOnce) {
  const int actions = setting("QUORV_E2E_ACTIONS", 200);
  const unsigned seed = static_cast<unsigned>(setting("QUORV_E2E_SEED", 25));
  std::mt19937 random(seed);
  DevService service;
  const SignedInDevice device = set_up_device(service, "soak");
  Session s(app_options(device));
  sign_in_device(s, service, device);
  ASSERT_TRUE(eventually([&] { return read_device(s, device.row_id).outbox.empty(); }));

  // About 30 % of the API's answers go wrong, each kind with its own share (rules are tried in
  // turn, so the shares compound): overloaded, HTML error pages, rate limits, time-outs, dropped
  // connections, applied-then-lost answers, revision conflicts, and slow answers besides.
  const json mix = json::array({
      {{"status", 503}, {"chance", 0.08}},
      {{"status", 503}, {"htmlBody", "<html><body>Service unavailable</body></html>"}, {"chance", 0.06}},
      {{"status", 429}, {"retryAfter", 1}, {"code", "RATE_LIMITED"}, {"chance", 0.04}},
      {{"status", 408}, {"chance", 0.04}},
      {{"drop", true}, {"chance", 0.05}},
      {{"applyThenFail", true}, {"status", 502}, {"chance", 0.05}},
      {{"status", 409}, {"code", "REVISION_CONFLICT"}, {"message", "Workspace changed"}, {"chance", 0.03}},
      {{"delayMs", 600}, {"chance", 0.05}},
  });
  const std::size_t faults_from = service.control("requests").size();
  for (std::size_t i = 0; i < mix.size(); ++i) {
    json rule = mix[i];
    rule["path"] = "^/api/";
    rule["times"] = nullptr;
    rule["seed"] = static_cast<std::size_t>(seed) * 31 + i;
    service.control("fail", rule);
  }

  // What the list must hold at the end: title -> crossed off; removed ones are gone.
  std::map<std::string, bool> expected{{"Seed", false}};
  std::set<std::string> removed;
  int added = 0, crossed = 0, deleted = 0;
  const auto pick = [&](bool completed) -> std::string {
    std::vector<std::string> candidates;
    for (const auto& [title, done] : expected) {
      if (done == completed) candidates.push_back(title);
    }
    if (candidates.empty()) return "";
    return candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(random)];
  };
  // The list draws only the rows near the view: scroll to the row as a user would, then press.
  const auto press_enter = [&](const std::string& css) {
    if (s.execute_async(kScrollToRow, json::array({css})) != json(true)) throw std::runtime_error("no row " + css);
    s.type(s.find(css), "\xEE\x80\x87");
  };
  const auto cross_label = [](const std::string& title) { return "[aria-label=\"Cross off: " + title + "\"]"; };
  const auto delete_label = [](const std::string& title) {
    return "[aria-label=\"Cross off again to delete: " + title + "\"]";
  };
  constexpr const char* kPresent =
      "return !!document.querySelector(arguments[0]) && "
      "!document.querySelector(arguments[0]).getAttribute('aria-busy');";
  constexpr const char* kAbsent = "return !document.querySelector(arguments[0]);";

  for (int i = 0; i < actions; ++i) {
    SCOPED_TRACE("action " + std::to_string(i) + " (seed " + std::to_string(seed) + ")");
    if (i > 0 && i % 50 == 0) service.control("reset-cursors", {{"accountId", device.user}});
    const double roll = std::uniform_real_distribution<double>(0, 1)(random);
    const std::string open = pick(false), done = pick(true);
    if (roll < 0.25 && !open.empty()) {
      press_enter(cross_label(open));
      ASSERT_TRUE(page_until(s, kPresent, delete_label(open))) << "not crossed off: " << open;
      expected[open] = true;
      ++crossed;
    } else if (roll < 0.4 && !done.empty()) {
      press_enter(delete_label(done));
      ASSERT_TRUE(
          page_until(s, "return !!document.querySelector('[role=dialog] button:not([data-remove-cancel])')", nullptr));
      s.click(s.find("[role=dialog] button:not([data-remove-cancel])"));
      ASSERT_TRUE(page_until(s, kAbsent, delete_label(done))) << "not removed: " << done;
      ASSERT_TRUE(page_until(s, kAbsent, "[role=dialog]"));
      expected.erase(done);
      removed.insert(done);
      ++deleted;
    } else {
      const std::string title = "S" + std::to_string(++added);
      add_task(s, title);
      expected[title] = false;
    }
  }

  // Every upload goes through the faults: the queue drains while they are still on, on the
  // device's own back-off and Retry-After waits.
  ASSERT_TRUE(eventually([&] { return read_device(s, device.row_id).outbox.empty(); }, 420s))
      << read_device(s, device.row_id).outbox.size() << " still queued";
  const std::size_t faults_to = service.control("requests").size();
  service.control("clear-faults");
  DeviceState state;
  std::vector<TaskCopy> server;
  ASSERT_TRUE(settles(s, service, device, 150s, state, server));
  int lost = 0, doubled = 0, wrong = 0, revived = 0;
  const auto counts = title_counts(server);
  for (const auto& [title, completed] : expected) {
    if (!counts.contains(title)) {
      ++lost;
      ADD_FAILURE() << "lost: " << title;
    }
  }
  for (const auto& [title, n] : counts) {
    if (n > 1) {
      doubled += n - 1;
      ADD_FAILURE() << "doubled: " << title << " x" << n;
    }
  }
  for (const auto& t : server) {
    if (removed.contains(t.title)) {
      ++revived;
      ADD_FAILURE() << "removed task back: " << t.title;
    } else if (!expected.contains(t.title)) {
      ADD_FAILURE() << "unknown task: " << t.title;
    } else if (expected.at(t.title) != t.completed) {
      ++wrong;
      ADD_FAILURE() << t.title << (t.completed ? " crossed off" : " open") << " on the service";
    }
  }
  // The share of the API's answers that went wrong while the faults were on.
  const json log = service.control("requests");
  int api = 0, failed = 0;
  for (std::size_t i = faults_from; i < faults_to; ++i) {
    if (log[i].value("path", "").rfind("/api/", 0) != 0) continue;
    ++api;
    const json status = log[i].value("status", json(0));
    if (!status.is_number() || status.get<int>() >= 400) ++failed;
  }
  std::printf(
      "soak: %d actions (%d added, %d crossed off, %d removed), %d API requests of which %d failed "
      "(%.0f %%); %d lost, %d doubled, %d in the wrong state, %d removed ones back\n",
      actions, added, crossed, deleted, api, failed, api ? 100.0 * failed / api : 0.0, lost, doubled, wrong, revived);
  EXPECT_EQ(state.upload_error, nullptr);
  // The run was as rough as meant: a fault rule that stopped matching would make it a calm one.
  EXPECT_GE(failed * 5, api) << failed << " of " << api;
  screenshot("soak-settled");
  EXPECT_TRUE(s.quit_app());
  fs::remove_all(device.data_home);
}
