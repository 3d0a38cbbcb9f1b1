/*
 * Validates a requested appearance, writes it as a JSON string into the state directory through
 * the disk lane, and only after that write succeeds updates the shared value, runs the optional
 * stored hook and broadcasts the stored value to the windows. The Appearance feature exposes this
 * as one spawned command, and its reply is answered from the write's completion callback.
 */
#include "main/appearance.hpp"

#include <string>

#include "core/state_loaders.hpp"

namespace quorv {

void appearance_set(Quorv& state, platform::WebviewHost& host, std::string_view value,
                    std::function<void(Result<nlohmann::json>)> done, AppearanceStored stored) {
  // A value that is_appearance rejects is answered with kInvalidAppearance before any write, so
  // the file and the state stay as they were.
  if (!is_appearance(value)) return done(fail(kInvalidAppearance));
  std::string text{value};
  // The file holds a JSON string: "dark" is written as the bytes "\"dark\"" with quotes.
  std::string bytes = nlohmann::json(text).dump();
  state.disk->write(state.state_dir / kAppearanceFile, std::move(bytes),
                    [&state, &host, text = std::move(text), done = std::move(done),
                     stored = std::move(stored)](const Result<void>& written) {
                      if (!written) return done(fail(written.error()));
                      state.appearance.set(text);
                      if (stored) stored();
                      emit_appearance_changed(state, host);
                      done(nlohmann::json(nullptr));
                    });
}

void emit_appearance_changed(const Quorv& state, platform::WebviewHost& host) {
  const std::string value = state.appearance.get();
  host.emit("", kAppearanceChangedEvent, nlohmann::json(value).dump());
}

std::vector<bridge::CommandBody> Appearance::commands() {
  return {{"appearance_set", bridge::SpawnedBody([&state = state_, &host = host_, stored = stored_](
                                                     bridge::CommandCall call, std::shared_ptr<bridge::Reply> reply) {
             appearance_set(
                 state, host, call.text(), [reply](const Result<nlohmann::json>& answer) { reply->answer(answer); },
                 stored);
           })}};
}

}  // namespace quorv
