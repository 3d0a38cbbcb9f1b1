#include "update/update_service.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "core/state_file.hpp"
#include "core/state_loaders.hpp"
#include "update/feed.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"

namespace quorv::update {
namespace fs = std::filesystem;
namespace {

nlohmann::json status_of(std::string_view status) { return nlohmann::json{{"status", status}}; }

Result<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

fs::path signature_path(const fs::path& archive) { return fs::path(archive.string() + ".minisig"); }

}  // namespace

UpdateService::UpdateService(Quorv& state, UpdateFacilities facilities) : state_(state), f_(std::move(facilities)) {
  if (!f_.write_file) f_.write_file = write_state_file;
  // Built on the GTK thread: the leftovers go on the disk lane, and a check that comes first
  // clears them itself before it stores anything.
  task_started();
  state_.disk->post([this] {
    clear_leftovers();
    task_ended();
  });
  if (f_.runtime) stop_hook_ = f_.runtime->add_stop_hook([this] { shutdown(); });
}

void UpdateService::clear_leftovers() {
  // An archive an earlier run left behind is not offered: the first check fetches and verifies it again.
  std::call_once(leftovers_cleared_, [this] {
    std::error_code ec;
    fs::remove_all(state_.state_dir / "updates", ec);
  });
}

UpdateService::~UpdateService() {
  if (f_.runtime) f_.runtime->remove_stop_hook(stop_hook_);
  shutdown();
  std::unique_lock lock(tasks_mutex_);
  tasks_idle_.wait(lock, [this] { return tasks_ == 0; });
}

void UpdateService::shutdown() {
  // Set under the lock that arming a timer holds: a timer is either armed before this, and
  // cancelled below, or never armed.
  std::lock_guard lock(tasks_mutex_);
  stopping_ = true;
  for (const auto& timer : timers_) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
}

void UpdateService::task_started() {
  std::lock_guard lock(tasks_mutex_);
  ++tasks_;
}

void UpdateService::task_ended() {
  std::lock_guard lock(tasks_mutex_);
  if (--tasks_ == 0) tasks_idle_.notify_all();
}

void UpdateService::spawn(std::function<void()> fn) {
  if (!f_.runtime) return;
  if (f_.before_queueing) f_.before_queueing();
  // Queued work still runs at shutdown (the checks end early by themselves); only new work is
  // refused. Tested and queued under the lock shutdown() takes, so nothing is queued after the
  // runtime's stop, where it would never run and the destructor would wait for it for ever.
  std::lock_guard lock(tasks_mutex_);
  if (stopping_) return;
  ++tasks_;
  asio::post(f_.runtime->executor(), [this, fn = std::move(fn)] {
    fn();
    task_ended();
  });
}

void UpdateService::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (f_.schedule) {
    f_.schedule(delay, std::move(fn));
    return;
  }
  after(delay, std::move(fn));
}

void UpdateService::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (!f_.runtime) return;
  if (f_.before_queueing) f_.before_queueing();
  // The stop test, the registration and the wait all under the lock shutdown() takes: a stop in
  // between would miss this timer, and a quit would wait out the whole delay.
  std::lock_guard lock(tasks_mutex_);
  if (stopping_) return;
  auto timer = std::make_shared<asio::steady_timer>(f_.runtime->executor(), delay);
  timers_.insert(timer);
  ++tasks_;
  timer->async_wait([this, timer, fn = std::move(fn)](std::error_code ec) {
    {
      std::lock_guard lock(tasks_mutex_);
      timers_.erase(timer);
    }
    if (!ec && !stopping_) fn();
    task_ended();
  });
}

// ---- channel preferences ----

bool UpdateService::restart_required() const {
  return state_.update.preferences.with([](const ChannelPreferences& p) { return p.active != p.selected; });
}

nlohmann::json UpdateService::preferences_answer() const {
  const auto p = state_.update.preferences.get();
  nlohmann::json answer = nlohmann::json::object();
  answer["active"] = channel_name(p.active);
  answer["restartRequired"] = p.active != p.selected;
  answer["selected"] = channel_name(p.selected);
  return answer;
}

Result<nlohmann::json> UpdateService::set_update_channel(const std::string& value) {
  const auto channel = parse_channel(value);
  // The install hand-shake sets `preparing` under this lock too, and claims nothing while a
  // change is under way, so a channel change and a confirmed install never both go ahead. The
  // file is written outside the lock: the GTK thread's commands take it.
  fs::path path;
  auto begun = state_.update.preferences.with([&](ChannelPreferences& p) -> Result<void> {
    if (state_.update.preparing.load()) return fail(kUpdateInstalling);
    if (!channel) return fail(kInvalidChannel);
    p.changing = true;
    path = p.path;
    return {};
  });
  if (!begun) return fail(begun.error());
  auto written = f_.write_file(path, channel_file_text(*channel));
  state_.update.preferences.with([&](ChannelPreferences& p) {
    p.changing = false;
    if (written) p.selected = *channel;
  });
  if (!written) return fail(written.error());
  if (restart_required()) {
    discard_downloaded();
    publish(status_of("idle"));
  }
  return preferences_answer();
}

void UpdateService::set_update_channel(std::string value, std::function<void(Result<nlohmann::json>)> done) {
  if (!state_.disk) {
    done(set_update_channel(value));
    return;
  }
  task_started();
  state_.disk->post([this, value = std::move(value), done = std::move(done)] {
    done(set_update_channel(value));
    task_ended();
  });
}

// ---- state ----

void UpdateService::set_update_state(nlohmann::json state) { publish(std::move(state)); }

void UpdateService::publish(nlohmann::json state) {
  if (restart_required()) state = nlohmann::json{{"status", "idle"}, {"message", kRestartNotice}};
  state_.update.status.set(state);
  if (f_.emit_main) f_.emit_main(kUpdateStateEvent, state.dump());
}

nlohmann::json UpdateService::current_update_state() const { return state_.update.status.get(); }

void UpdateService::discard_downloaded() {
  auto old = state_.update.downloaded.exchange(std::nullopt);
  if (!old) return;
  std::error_code ec;
  fs::remove(old->archive, ec);
  fs::remove(signature_path(old->archive), ec);
}

Result<void> UpdateService::store_downloaded(const std::string& version, const std::string& archive,
                                             const std::string& signature) {
  // The version passed the semantic-version check, so it is a plain file name.
  const fs::path dir = state_.state_dir / "updates";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  const fs::path file = dir / ("quorvanel-" + version + ".tar.gz");
  if (auto w = write_state_file(file, archive); !w) return w;
  if (auto w = write_state_file(signature_path(file), signature); !w) return w;
  auto old = state_.update.downloaded.exchange(DownloadedUpdate{version, file});
  if (old && old->archive != file) {
    fs::remove(old->archive, ec);
    fs::remove(signature_path(old->archive), ec);
  }
  return {};
}

// ---- check ----

void UpdateService::run_update_check(std::function<void()> done) {
  if (stopping_) {
    if (done) done();
    return;
  }
  {
    std::lock_guard lock(flight_mutex_);
    if (flight_) {
      // One download at a time: this request is answered when the running check ends.
      joined_.push_back(std::move(done));
      return;
    }
    flight_ = true;
  }
  check_now();
  std::vector<std::function<void()>> joined;
  {
    std::lock_guard lock(flight_mutex_);
    joined.swap(joined_);
    flight_ = false;
  }
  if (done) done();
  for (auto& d : joined) {
    if (d) d();
  }
}

void UpdateService::run_update_check() {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  run_update_check([&] {
    std::lock_guard lock(m);
    finished = true;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return finished; });
}

void UpdateService::check_now() {
  clear_leftovers();
  if (restart_required()) return;
  const std::string current = current_update_state().value("status", "");
  if (current == "downloading" || current == "ready") return;
  if (f_.off_reason) {
    publish({{"status", "error"}, {"message", *f_.off_reason}});
    return;
  }
  publish(status_of("checking"));

  const Channel channel = state_.update.preferences.get().active;
  const std::string feed_url = feed_address(f_.feed_base, channel);
  auto document = f_.fetch(feed_url, kFeedMaxBytes, {}, stopping_);
  if (!document) {
    publish({{"status", "error"}, {"message", kCheckFailed}});
    return;
  }
  auto answer = read_feed(*document, f_.running_version, f_.target);
  if (!answer) {
    publish({{"status", "error"}, {"message", kCheckFailed}});
    return;
  }
  if (std::holds_alternative<NoUpdate>(*answer)) {
    publish(status_of("idle"));
    return;
  }
  const Release release = std::get<Release>(*answer);

  publish({{"status", "downloading"}, {"percent", 0}});
  std::uint64_t received = 0;
  int last_percent = 0;
  const Progress progress = [&](std::size_t chunk, std::optional<std::uint64_t> total) {
    received += chunk;
    int percent = 0;
    if (total && *total != 0) percent = static_cast<int>(std::min<std::uint64_t>(received * 100 / *total, 100));
    if (percent == last_percent) return;
    last_percent = percent;
    publish({{"status", "downloading"}, {"percent", percent}});
  };
  // Archives come only from the feed's own origin, over https.
  const auto feed_origin = https_origin(feed_url);
  Result<std::string> archive = fail("the archive is not on the feed's origin");
  if (feed_origin && https_origin(release.url) == feed_origin)
    archive = f_.fetch(release.url, kArchiveMaxBytes, progress, stopping_);
  if (!archive || !verify_release(*archive, release.signature, f_.public_key, release.version)) {
    publish({{"status", "error"}, {"message", kUpdateUnavailable}});
    return;
  }
  if (restart_required()) {
    publish(status_of("idle"));
    return;
  }
  if (!store_downloaded(release.version, *archive, release.signature)) {
    publish({{"status", "error"}, {"message", kUpdateUnavailable}});
    return;
  }
  publish({{"status", "ready"}, {"version", release.version}});
}

void UpdateService::start_loop() {
  if (f_.off_reason) return;
  spawn([this] { loop_step(); });
}

void UpdateService::loop_step() {
  // The interval counts from the end of each check.
  run_update_check([this] { after(f_.check_interval, [this] { loop_step(); }); });
}

void UpdateService::check_in_background() {
  spawn([this] { run_update_check({}); });
}

// ---- hand-shake ----

bool UpdateService::installable_apart_from_channel() const {
  if (state_.update.status.get().value("status", "") != "ready") return false;
  if (state_.update.preparing.load()) return false;
  return !f_.replies_idle || f_.replies_idle();
}

bool UpdateService::can_install_update() const { return !restart_required() && installable_apart_from_channel(); }

void UpdateService::install_update(std::function<void()> done) {
  if (!can_install_update() || !f_.confirm) {
    done();
    return;
  }
  f_.confirm([this, done = std::move(done)](bool confirmed) {
    bool claimed = false;
    if (confirmed) {
      // Under the panels' hand-off lock (no panel request starts between this check and the flag)
      // and the preferences lock, under which a channel change marks itself under way.
      std::lock_guard hold(state_.update.handoff);
      claimed = state_.update.preferences.with([this](const ChannelPreferences& p) {
        if (p.active != p.selected || p.changing || !installable_apart_from_channel()) return false;
        state_.update.preparing = true;
        return true;
      });
    }
    if (!claimed) {
      done();
      return;
    }
    const auto generation = state_.update.prepare_generation.bump();
    if (f_.emit_main) f_.emit_main(kPrepareUpdateEvent, "null");
    schedule(f_.prepare_timeout, [this, generation] { prepare_timed_out(generation); });
    done();
  });
}

void UpdateService::prepare_timed_out(std::uint64_t generation) {
  if (!state_.update.prepare_generation.is_current(generation)) return;
  bool expected = true;
  if (!state_.update.preparing.compare_exchange_strong(expected, false)) return;
  auto state = current_update_state();
  state["message"] = kSavingFailed;
  publish(std::move(state));
}

void UpdateService::ready_update(std::function<void()> done) {
  if (!state_.update.preparing.load() || restart_required()) {
    done();
    return;
  }
  const auto generation = state_.update.prepare_generation.current();
  auto proceed = [this, generation, done = std::move(done)]() mutable {
    if (!state_.update.prepare_generation.is_current(generation) || restart_required() ||
        !state_.update.preparing.exchange(false)) {
      done();
      return;
    }
    finish_install(std::move(done));
  };
  if (!f_.gate) {
    proceed();
    return;
  }
  // Taken and dropped at once: every running API request has ended, later ones wait behind it.
  auto waiting = std::make_shared<std::atomic<bool>>(false);
  f_.gate->acquire(
      runtime::RequestGate::Mode::Exclusive, nullptr,
      [this, waiting, proceed = std::move(proceed)](std::optional<runtime::RequestGate::Lease> lease) mutable {
        if (lease) lease->release();
        // A late grant comes on the thread of the request that ended: install elsewhere.
        if (waiting->load()) {
          spawn(std::move(proceed));
        } else {
          proceed();
        }
      });
  waiting->store(true);
}

void UpdateService::finish_install(std::function<void()> done) {
  auto update = state_.update.downloaded.exchange(std::nullopt);
  if (!update) {
    done();
    return;
  }
  auto archive = read_whole(update->archive);
  auto signature = read_whole(signature_path(update->archive));
  std::error_code ec;
  fs::remove(update->archive, ec);
  fs::remove(signature_path(update->archive), ec);
  Result<void> installed = fail("no archive");
  if (archive && signature) {
    installed = verify_release(*archive, *signature, f_.public_key, update->version);
    if (installed) installed = f_.install ? f_.install(update->version, *archive) : fail("no installer");
  }
  if (!installed) {
    publish({{"status", "error"}, {"message", kUpdateUnavailable}});
    done();
    return;
  }
  done();
  if (f_.quit) f_.quit();
}

// ---- commands ----

std::vector<bridge::CommandBody> UpdateService::commands() {
  using bridge::CommandCall;
  using bridge::InlineBody;
  using bridge::Reply;
  using bridge::SpawnedBody;
  const auto null = [] { return nlohmann::json(nullptr); };
  return {
      {"update_preferences",
       InlineBody([this](const CommandCall&) -> Result<nlohmann::json> { return preferences_answer(); })},
      {"set_update_channel", SpawnedBody([this](CommandCall c, std::shared_ptr<Reply> reply) {
         // Written on the disk lane, off the GTK thread.
         set_update_channel(c.text(), [reply](Result<nlohmann::json> answer) { reply->answer(answer); });
       })},
      {"update_state",
       InlineBody([this](const CommandCall&) -> Result<nlohmann::json> { return current_update_state(); })},
      {"check_updates", SpawnedBody([this, null](CommandCall, std::shared_ptr<Reply> reply) {
         // Already a runtime task; a request while a check runs joins it.
         run_update_check([reply, null] { reply->resolve(null()); });
       })},
      {"install_update", SpawnedBody([this, null](CommandCall, std::shared_ptr<Reply> reply) {
         install_update([reply, null] { reply->resolve(null()); });
       })},
      {"ready_update", SpawnedBody([this, null](CommandCall, std::shared_ptr<Reply> reply) {
         ready_update([reply, null] { reply->resolve(null()); });
       })},
  };
}

// ---- product facilities ----

fs::path running_program() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

std::optional<std::string> off_reason_for(const fs::path& program) {
  const auto root = install_root_of(program);
  if (!root) return kUpdatesOffNotInstalled;
  // A copy installed for everyone (root-owned) cannot be replaced by its user.
  if (::access(root->c_str(), W_OK) != 0 || ::access((*root / "versions").c_str(), W_OK) != 0) {
    return kUpdatesOffReadOnly;
  }
  return std::nullopt;
}

UpdateFacilities make_product_facilities(std::string public_key, std::string running_version, std::string ca_file) {
  UpdateFacilities f;
  f.public_key = std::move(public_key);
  f.running_version = std::move(running_version);
  f.target = std::string(platform_target());
  f.fetch = [ca_file = std::move(ca_file)](const std::string& url, std::uint64_t max_bytes, const Progress& progress,
                                           const std::atomic<bool>& stop) {
    FetchOptions options;
    options.ca_file = ca_file;
    options.max_bytes = max_bytes;
    options.stop = &stop;
    return https_get(url, options, progress);
  };
  f.off_reason = off_reason_for(running_program());
  f.install = [](const std::string& version, std::string_view archive) -> Result<void> {
    const fs::path program = running_program();
    const auto root = install_root_of(program);
    if (!root) return fail("this copy does not run from an installed layout");
    if (auto installed = install_version(*root, version, archive, program.filename().string()); !installed) {
      return installed;
    }
    return relaunch_after_exit(*root / "current" / program.filename(), {}, *root);
  };
  return f;
}

}  // namespace quorv::update
