// The web context every window shares: one persistent website data store, the app scheme serving
// the embedded web application, downloads refused, and the automation driver's sessions.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/desktop_app_gtk.hpp"

namespace quorv::platform {

namespace {

Result<void> make_private_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  if (::chmod(dir.c_str(), 0700) != 0) {
    const int e = errno;
    return fail(std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")");
  }
  return {};
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<DesktopApp::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view u = uri ? uri : "";
  constexpr std::string_view kOrigin = "app://localhost";
  AssetResponse answer;
  if (!u.starts_with(kOrigin) || (u.size() > kOrigin.size() && u[kOrigin.size()] != '/')) {
    answer = AssetResponse{404, "text/plain; charset=utf-8", "Not found", {}};
  } else {
    std::string_view path = u.substr(kOrigin.size());
    path = path.substr(0, path.find_first_of("?#"));
    answer = impl->assets.serve(path);
    g_log(kAssetLogDomain, G_LOG_LEVEL_DEBUG, "served %.*s", static_cast<int>(path.size()), path.data());
  }
  const auto size = static_cast<gint64>(answer.body.size());
  auto bytes = g_bytes_new(answer.body.data(), answer.body.size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.mime.c_str());
  // The header set replaces what set_content_type gave, so the type goes in it as well; with
  // nosniff a script or style sheet without its type would not be used.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.mime.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<DesktopApp::Impl*>(data);
  if (Window* w = impl->find("main")) {
    gtk_window_present(GTK_WINDOW(w->window));
    return w->view;
  }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<DesktopApp::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->options.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

}  // namespace

Result<void> DesktopApp::Impl::build_context() {
  if (auto r = make_private_dir(options.data_dir); !r) return r;
  const std::string cache_dir = options.data_dir + "/cache";
  if (auto r = make_private_dir(cache_dir); !r) return r;
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(),
                                                       "base-cache-directory", cache_dir.c_str(), nullptr));
  context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  // Not the document viewer's model: it turns the memory cache off, and then what the page
  // preloads (its module chunks, style sheets, fonts) is thrown away and asked for again when used,
  // so every file of a start was served two or three times and each chunk waited on the one before.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_web_context_register_uri_scheme(context.get(), "app", on_app_scheme, this, nullptr);
  g_signal_connect(context.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return {};
}

}  // namespace quorv::platform
