#pragma once
// Plugs the updater into the setup step: its command bodies once the state exists, the periodic
// check, and the menu's "Check for Updates…". Included by the setup step only.
#include <memory>

#include "core/feature_hooks.hpp"
#include "update/product_updater.hpp"

namespace quorv::update {

inline void add_update_hooks(FeatureHooks& hooks, const Config& config, runtime::Runtime& runtime) {
  // Shared by the hooks, so the updater lives as long as they do.
  auto holder = std::make_shared<std::unique_ptr<UpdateService>>();
  hooks.install_updater = [holder, config, &runtime](Quorv& state, platform::WebviewHost& host,
                                                     bridge::Dispatcher* dispatcher) -> Result<void> {
    *holder = make_product_updater(state, host, config, runtime);
    if (!dispatcher) return {};
    return (*holder)->register_commands(*dispatcher);
  };
  hooks.start_update_loop = [holder](Quorv&) {
    if (*holder) (*holder)->start_loop();
  };
  hooks.check_for_updates = [holder](Quorv&) {
    if (*holder) (*holder)->check_in_background();
  };
}

}  // namespace quorv::update
