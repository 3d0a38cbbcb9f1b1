#pragma once
// The updater as the application runs it: real downloads and installs, the native dialog, events
// to the main window and the API transport's request gate.
#include <functional>
#include <memory>

#include "core/app_state.hpp"
#include "core/config.hpp"
#include "platform/webview_host.hpp"
#include "update/update_service.hpp"

namespace quorv::update {

inline constexpr const char* kConfirmTitle = "Restart Quorvanel to install the update?";
inline constexpr const char* kConfirmMessage = "Your saved tasks and pending sync changes will be retained.";
inline constexpr const char* kConfirmButton = "Restart and update";
inline constexpr const char* kLaterButton = "Later";

// replies_idle: whether the panels wait for no answer of the main window (see UpdateFacilities).
std::unique_ptr<UpdateService> make_product_updater(Quorv& state, platform::WebviewHost& host, const Config& config,
                                                    runtime::Runtime& runtime, std::function<bool()> replies_idle);

}  // namespace quorv::update
