/*
 * Builds the updater the application runs: make_product_facilities supplies the compiled-in key,
 * version and test CA, then this wires the feed base, runtime, main-window events, confirm dialog
 * and quit through the webview host, plus the transport's request gate.
 */
#include "update/product_updater.hpp"

#include "platform/update_gtk.hpp"
#include "update/feed.hpp"
#include "transport/transport.hpp"

#ifndef QUORV_TEST_CA
// Builds without a test CA pass an empty CA path.
#define QUORV_TEST_CA ""
#endif

namespace quorv::update {

std::unique_ptr<UpdateService> make_product_updater(Quorv& state, platform::WebviewHost& host, const Config& config,
                                                    runtime::Runtime& runtime, std::function<bool()> replies_idle) {
  auto f = make_product_facilities(config.updater_public_key, config.version, QUORV_TEST_CA);
  f.feed_base = feed_base_for(config.updater_endpoint);
  f.runtime = &runtime;
  // These lambdas hold `host` by reference, so the host must outlive the service.
  f.emit_main = [&host](std::string_view event, std::string payload) { host.emit("main", event, std::move(payload)); };
  f.confirm = [&host](std::function<void(bool)> done) {
    platform::show_confirm_dialog(host, "main", {kConfirmTitle, kConfirmMessage, kConfirmButton, kLaterButton},
                                  std::move(done));
  };
  f.quit = [&host] { platform::quit_application(host); };
  // With no transport the gate stays null, and ready_update installs without waiting for API
  // requests.
  if (state.transport) f.gate = &state.transport->request_gate();
  f.replies_idle = std::move(replies_idle);
  return std::make_unique<UpdateService>(state, std::move(f));
}

}  // namespace quorv::update
