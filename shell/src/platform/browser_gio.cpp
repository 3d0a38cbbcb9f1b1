#include "platform/browser_gio.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <memory>

#include "platform/js_heap.hpp"
#include "platform/rendering.hpp"

namespace quorv::platform {
namespace {

struct Launch {
  std::function<void(Result<void>)> done;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri_finish(result, &error);
  // The reason (no handler, a handler that would not start) is not shown: the page gets one text.
  if (error) g_error_free(error);
  launch->done(ok ? Result<void>{} : Result<void>(fail(kBrowserOpenFailed)));
}

}  // namespace

void launch_default_handler(const std::string& address, std::function<void(Result<void>)> done) {
  // The display's launch context carries the startup notification and the right display.
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* context =
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : g_app_launch_context_new();
  // The browser is not one of our web processes: it keeps its own heap sizing.
  if (web_process_heaps_sized_here()) {
    g_app_launch_context_unsetenv(context, kJsHeapRamVariable);
    g_app_launch_context_unsetenv(context, kJsHeapMarkerVariable);
  }
  // Nor does it draw by our machine's choice of buffers.
  if (gpu_buffers_turned_off_here()) {
    g_app_launch_context_unsetenv(context, kGpuBuffersVariable);
    g_app_launch_context_unsetenv(context, kGpuBuffersMarkerVariable);
  }
  g_app_info_launch_default_for_uri_async(address.c_str(), context, nullptr, launched, new Launch{std::move(done)});
  g_object_unref(context);
}

void open_default_handler(WebviewHost& host, std::string address, std::function<void(Result<void>)> done) {
  host.post_to_ui([address = std::move(address), done = std::move(done)]() mutable {
    launch_default_handler(address, std::move(done));
  });
}

}  // namespace quorv::platform
