#pragma once
// The stored appearance ("light", "dark" or "system"), shared by every window: the main window
// changes it, every window hears of each change and of each system theme change.
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"
#include "core/features.hpp"
#include "platform/webview_host.hpp"
#include "runtime/result.hpp"

namespace quorv {

inline constexpr const char* kInvalidAppearance = "Invalid appearance";
inline constexpr const char* kAppearanceChangedEvent = "quorv:appearance-changed";

// Runs on the disk lane once a new value is stored, before the windows hear of it: the desktop's
// own drawing (window frames, native dialogs) follows from there.
using AppearanceStored = std::function<void()>;

// The body of `appearance_set` once the sender is known to be the main window. The file is
// written on the disk lane before the state changes, so a failed write (answered with the writer's
// text) changes nothing and tells nobody; a crash between the two leaves the file ahead, never
// behind. done gets the answer once, after the write.
void appearance_set(Quorv& state, platform::WebviewHost& host, std::string_view value,
                    std::function<void(Result<nlohmann::json>)> done, AppearanceStored stored = {});

// Sends the stored value to every window. Also the answer to a system theme change: the payload
// stays the stored value (often "system") and each window re-reads its media query.
void emit_appearance_changed(const Quorv& state, platform::WebviewHost& host);

// The command `appearance_set`.
class Appearance final : public Feature {
 public:
  Appearance(Quorv& state, platform::WebviewHost& host, AppearanceStored stored = {})
      : state_(state), host_(host), stored_(std::move(stored)) {}

  std::vector<bridge::CommandBody> commands() override;

 private:
  Quorv& state_;
  platform::WebviewHost& host_;
  AppearanceStored stored_;
};

}  // namespace quorv
