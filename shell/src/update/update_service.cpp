#include "update/update_service.hpp"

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
  // An archive an earlier run left behind is not offered: the first check fetches and verifies it again.
  std::error_code ec;
  fs::remove_all(state_.state_dir / "updates", ec);
}

UpdateService::~UpdateService() {
  stopping_ = true;
  std::vector<Worker> threads;
  {
    std::lock_guard lock(threads_mutex_);
    threads.swap(threads_);
  }
  for (auto& w : threads) w.thread.request_stop();
  wake_.notify_all();
  // The threads join here.
}

void UpdateService::start_worker(std::function<void(std::stop_token)> fn) {
  std::erase_if(threads_, [](const Worker& w) { return w.finished->load(); });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([finished, fn = std::move(fn)](std::stop_token stop) {
    fn(stop);
    finished->store(true);
  });
  threads_.push_back(Worker{std::move(finished), std::move(thread)});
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
  if (state_.update.preparing.load()) return fail(kUpdateInstalling);
  const auto channel = parse_channel(value);
  if (!channel) return fail(kInvalidChannel);
  // The file and `selected` change together under the preferences lock.
  auto written = state_.update.preferences.with([&](ChannelPreferences& p) -> Result<void> {
    if (auto w = write_state_file(p.path, channel_file_text(*channel)); !w) return w;
    p.selected = *channel;
    return {};
  });
  if (!written) return fail(written.error());
  if (restart_required()) {
    discard_downloaded();
    publish(status_of("idle"));
  }
  return preferences_answer();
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

void UpdateService::run_update_check() {
  if (restart_required()) return;
  const std::string current = current_update_state().value("status", "");
  if (current == "downloading" || current == "ready") return;
  publish(status_of("checking"));

  const Channel channel = state_.update.preferences.get().active;
  const std::string feed_url = feed_address(f_.feed_base, channel);
  auto document = f_.fetch(feed_url, {}, stopping_);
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
  if (feed_origin && https_origin(release.url) == feed_origin) archive = f_.fetch(release.url, progress, stopping_);
  if (!archive || !verify_signature(*archive, release.signature, f_.public_key)) {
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

void UpdateService::spawn(std::function<void()> fn) {
  std::lock_guard lock(threads_mutex_);
  if (stopping_) return;
  start_worker([fn = std::move(fn)](std::stop_token) { fn(); });
}

void UpdateService::start_loop() {
  std::lock_guard lock(threads_mutex_);
  if (stopping_) return;
  start_worker([this](std::stop_token stop) {
    std::mutex m;
    while (!stop.stop_requested()) {
      run_update_check();
      std::unique_lock lock(m);
      // The interval counts from the end of each check.
      wake_.wait_for(lock, stop, f_.check_interval, [] { return false; });
    }
  });
}

void UpdateService::check_in_background() {
  spawn([this] { run_update_check(); });
}

void UpdateService::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (f_.schedule) {
    f_.schedule(delay, std::move(fn));
    return;
  }
  std::lock_guard lock(threads_mutex_);
  if (stopping_) return;
  start_worker([this, delay, fn = std::move(fn)](std::stop_token stop) {
    std::mutex m;
    std::unique_lock lock(m);
    if (!wake_.wait_for(lock, stop, delay, [] { return false; }) && !stop.stop_requested()) fn();
  });
}

// ---- hand-shake ----

bool UpdateService::can_install_update() const {
  if (restart_required()) return false;
  if (state_.update.status.get().value("status", "") != "ready") return false;
  if (state_.update.preparing.load()) return false;
  return !state_.quick.capture_reply.get().has_value() && !state_.mini.focus_reply.get().has_value();
}

void UpdateService::install_update(std::function<void()> done) {
  if (!can_install_update() || !f_.confirm) {
    done();
    return;
  }
  f_.confirm([this, done = std::move(done)](bool confirmed) {
    bool start = false;
    if (confirmed) {
      // Under the panels' hand-off lock: no panel request can start between this check and the flag.
      std::lock_guard hold(state_.update.handoff);
      start = can_install_update();
      if (start) state_.update.preparing = true;
    }
    if (!start) {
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
  f_.gate->acquire(runtime::RequestGate::Mode::Exclusive, nullptr,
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
    installed = verify_signature(*archive, *signature, f_.public_key);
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

Result<void> UpdateService::register_commands(bridge::Dispatcher& d) {
  using bridge::CommandCall;
  using bridge::Reply;
  const auto null = [] { return nlohmann::json(nullptr); };
  if (auto r = d.set_body("update_preferences",
                          [this](const CommandCall&) -> Result<nlohmann::json> { return preferences_answer(); });
      !r) {
    return r;
  }
  if (auto r = d.set_body("set_update_channel",
                          [this](const CommandCall& c) -> Result<nlohmann::json> { return set_update_channel(c.text()); });
      !r) {
    return r;
  }
  if (auto r = d.set_body("update_state",
                          [this](const CommandCall&) -> Result<nlohmann::json> { return current_update_state(); });
      !r) {
    return r;
  }
  if (auto r = d.set_body("check_updates",
                          [this, null](CommandCall, std::shared_ptr<Reply> reply) {
                            // A download can take long: it runs on an updater thread, not the
                            // runtime's, so API requests keep their workers.
                            spawn([this, reply, null] {
                              run_update_check();
                              reply->resolve(null());
                            });
                          });
      !r) {
    return r;
  }
  if (auto r = d.set_body("install_update",
                          [this, null](CommandCall, std::shared_ptr<Reply> reply) {
                            install_update([reply, null] { reply->resolve(null()); });
                          });
      !r) {
    return r;
  }
  return d.set_body("ready_update", [this, null](CommandCall, std::shared_ptr<Reply> reply) {
    ready_update([reply, null] { reply->resolve(null()); });
  });
}

// ---- product facilities ----

UpdateFacilities make_product_facilities(std::string public_key, std::string running_version, std::string ca_file) {
  UpdateFacilities f;
  f.public_key = std::move(public_key);
  f.running_version = std::move(running_version);
  f.target = std::string(platform_target());
  f.fetch = [ca_file = std::move(ca_file)](const std::string& url, const Progress& progress,
                                           const std::atomic<bool>& stop) {
    FetchOptions options;
    options.ca_file = ca_file;
    options.stop = &stop;
    return https_get(url, options, progress);
  };
  f.install = [](const std::string& version, std::string_view archive) -> Result<void> {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    const auto root = install_root_of(program);
    if (!root) return fail("this copy does not run from an installed layout");
    if (auto installed = install_version(*root, version, archive); !installed) return installed;
    return relaunch_after_exit(*root / "current" / program.filename(), {});
  };
  return f;
}

}  // namespace quorv::update
