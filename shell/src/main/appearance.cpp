#include "main/appearance.hpp"

#include <string>

#include "core/state_file.hpp"
#include "core/state_loaders.hpp"

namespace quorv {

Result<nlohmann::json> appearance_set(Quorv& state, platform::WebviewHost& host, std::string_view value) {
  if (!is_appearance(value)) return fail(kInvalidAppearance);
  const std::string text{value};
  if (auto written = write_state_file(state.state_dir / kAppearanceFile, nlohmann::json(text).dump()); !written) {
    return fail(written.error());
  }
  state.appearance.set(text);
  emit_appearance_changed(state, host);
  return nlohmann::json(nullptr);
}

void emit_appearance_changed(const Quorv& state, platform::WebviewHost& host) {
  const std::string value = state.appearance.get();
  host.emit("", kAppearanceChangedEvent, nlohmann::json(value).dump());
}

Result<void> install_appearance_command(bridge::Dispatcher& dispatcher, Quorv& state, platform::WebviewHost& host) {
  return dispatcher.set_body("appearance_set", [&state, &host](const bridge::CommandCall& call) {
    return appearance_set(state, host, call.text());
  });
}

}  // namespace quorv
