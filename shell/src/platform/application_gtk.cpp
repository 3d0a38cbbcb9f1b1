// The application's life: one GtkApplication, started, held while windows come and go, quit by
// the menu or a session signal, and a posting queue onto its thread.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <memory>
#include <vector>

#include "platform/desktop_app_gtk.hpp"
#include "platform/js_heap.hpp"
#include "platform/rendering.hpp"
#include "runtime/thread_check.hpp"

namespace quorv::platform {

namespace {

// Runs the loop until `done` answers true or the monotonic clock reaches `until`.
template <class Done>
void iterate_until(gint64 until, Done done) {
  while (!done() && g_get_monotonic_time() < until) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
}

// The storage process commits local storage on a short timer of its own; after the last page
// closes, the loop keeps running that long so our exit does not take the last writes with it.
void let_storage_settle() {
  iterate_until(g_get_monotonic_time() + G_USEC_PER_SEC, [] { return false; });
}

// Settles once every write the page has begun is committed: a write transaction over all of a
// database's stores starts only after every earlier one that shares a store has ended. The
// timeout first lets a handler that has just run begin its write.
constexpr const char* kWritesLanded = R"(
await new Promise((resolve) => setTimeout(resolve, 0));
const names = (await indexedDB.databases()).map((database) => database.name);
await Promise.all(names.map((name) => new Promise((resolve) => {
  const open = indexedDB.open(name);
  open.onerror = () => resolve();
  open.onsuccess = () => {
    const db = open.result;
    const stores = [...db.objectStoreNames];
    if (stores.length === 0) {
      db.close();
      resolve();
      return;
    }
    const barrier = db.transaction(stores, 'readwrite');
    barrier.oncomplete = barrier.onabort = () => {
      db.close();
      resolve();
    };
  };
})));
)";

// A page closed with a write under way loses it: the writes of the last keys typed before Quit.
// The windows go out of sight at once, and their pages get a while to finish what they began: on
// a disk busy with other work, ten commits of 1 MiB took over 5 s; the limit only keeps writes that
// never end from holding the process.
void let_pages_finish_writes(DesktopApp::Impl& impl) {
  constexpr gint64 kLimit = gint64{15} * G_USEC_PER_SEC;
  auto pending = std::make_shared<int>(0);
  for (const auto& [label, w] : impl.windows) {
    gtk_widget_hide(w->window);
    // Never loaded: nothing begun. Not answering: it would only hold the quit up.
    if (!w->deferred_uri.empty() || !webkit_web_view_get_is_web_process_responsive(w->view)) continue;
    ++*pending;
    impl.self->evaluate(label, kWritesLanded, [pending](const Result<std::string>&) { --*pending; });
  }
  iterate_until(g_get_monotonic_time() + kLimit, [&pending] { return *pending == 0; });
}

void on_startup(GApplication*, gpointer data) {
  auto* impl = static_cast<DesktopApp::Impl*>(data);
  impl->ui_thread = std::this_thread::get_id();
  runtime::mark_ui_thread();
  if (auto r = impl->build_context(); !r) {
    g_printerr("Failed to setup app: %s\n", r.error().c_str());
    impl->exit_status = 1;
    g_application_quit(G_APPLICATION(impl->app.get()));
    return;
  }
  order_input(*impl);
  // The windows come and go; the application lives until it is told to quit.
  g_application_hold(G_APPLICATION(impl->app.get()));
  if (impl->on_ready) {
    if (auto r = impl->on_ready(*impl->self); !r) {
      g_printerr("Failed to setup app: %s\n", r.error().c_str());
      impl->exit_status = 1;
      g_application_quit(G_APPLICATION(impl->app.get()));
    }
  }
}

// A unique application asks the instance holding its name for its actions. When that instance
// has just died (a crash, a kill) the bus may still name it as the owner for a moment, and the
// question comes back unanswered; once the bus lets go of the name, this launch becomes the
// instance. Any other refusal stands.
bool register_past_a_vanished_instance(GApplication* app) {
  constexpr int kAttempts = 50;
  constexpr gulong kPauseUs = 100000;
  for (int attempt = 1;; ++attempt) {
    GError* error = nullptr;
    if (g_application_register(app, nullptr, &error)) return true;
    const bool vanished = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    if (!vanished || attempt == kAttempts) {
      g_printerr("Failed to register: %s\n", error->message);
      g_error_free(error);
      return false;
    }
    g_error_free(error);
    g_usleep(kPauseUs);
  }
}

void on_activate(GApplication*, gpointer data) {
  auto* impl = static_cast<DesktopApp::Impl*>(data);
  if (impl->on_activate && impl->exit_status == 0) impl->on_activate(*impl->self);
}

}  // namespace

DesktopApp::DesktopApp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }

DesktopApp::~DesktopApp() = default;

std::unique_ptr<DesktopApp> DesktopApp::create(AppOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  // Before GTK starts its threads and long before the first web process is spawned.
  size_web_process_heaps();
  turn_off_gpu_buffers_without_gpu();
  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
  if (!impl->options.unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  impl->app = adopt(gtk_application_new(impl->options.application_id.c_str(), flags));
  const char* current_name = g_get_application_name();
  if (!current_name || impl->options.product_name != current_name) {
    g_set_application_name(impl->options.product_name.c_str());  // may be set once per process
  }
  return std::unique_ptr<DesktopApp>(new DesktopApp(std::move(impl)));  // NOLINT: private constructor
}

int DesktopApp::run(std::function<Result<void>(DesktopApp&)> on_ready, std::function<void(DesktopApp&)> on_activate) {
  impl_->on_ready = std::move(on_ready);
  impl_->on_activate = std::move(on_activate);
  g_signal_connect(impl_->app.get(), "startup", G_CALLBACK(platform::on_startup), impl_.get());
  g_signal_connect(impl_->app.get(), "activate", G_CALLBACK(platform::on_activate), impl_.get());
  std::vector<std::string> args{"quorvanel"};
  // Without an open handler the application would refuse any argument to open.
  if (g_application_get_flags(G_APPLICATION(impl_->app.get())) & G_APPLICATION_HANDLES_OPEN) {
    args.insert(args.end(), impl_->options.open_arguments.begin(), impl_->options.open_arguments.end());
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A session ending (SIGTERM, SIGHUP) or Ctrl+C quits like the menu's Quit, so the pages close and
  // their storage is written out instead of the process dying mid-write.
  std::vector<guint> signal_sources;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources.push_back(g_unix_signal_add(
        sig,
        [](gpointer app) -> gboolean {
          g_application_quit(G_APPLICATION(app));
          return G_SOURCE_CONTINUE;
        },
        impl_->app.get()));
  }
  int status = 1;
  if (register_past_a_vanished_instance(G_APPLICATION(impl_->app.get()))) {
    status = g_application_run(G_APPLICATION(impl_->app.get()), static_cast<int>(args.size()), argv.data());
  }
  for (guint id : signal_sources) g_source_remove(id);
  // Windows still open at the end go before the context they use, then their storage settles.
  let_pages_finish_writes(*impl_);
  while (!impl_->windows.empty()) gtk_widget_destroy(impl_->windows.begin()->second->window);
  stop_ordering_input(*impl_);
  if (impl_->had_pages) let_storage_settle();
  return impl_->exit_status != 0 ? impl_->exit_status : status;
}

void DesktopApp::quit() {
  post_to_ui([this] { g_application_quit(G_APPLICATION(impl_->app.get())); });
}

void* DesktopApp::native_application() const { return impl_->app.get(); }

std::thread::id DesktopApp::ui_thread() const { return impl_->ui_thread; }

void DesktopApp::post_to_ui(std::function<void()> fn) {
  using Fn = std::function<void()>;
  auto boxed = std::make_unique<Fn>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed.release(), [](gpointer data) { std::unique_ptr<Fn> owned(static_cast<Fn*>(data)); });
}

std::string user_data_dir() { return g_get_user_data_dir(); }

}  // namespace quorv::platform
