/*
 * Drives the global quick-add shortcut. set validates a new combination and grabs it before
 * writing shortcut.json. Only once the write is back on the GTK thread does it release the old
 * grab and store the new state. set_suspended releases the grab while the main window records and
 * restores it afterwards, and a generation counter in QuickAddState ties each timed resume to the
 * suspension that scheduled it.
 */
#include "panels/shortcut.hpp"

#include "security/validators.hpp"

namespace quorv::panels {

using nlohmann::json;

bool GlobalShortcut::register_accelerator(const std::string& accelerator) {
  return c_.hotkeys.register_hotkey(accelerator, c_.pressed);
}

json GlobalShortcut::state() const {
  const ShortcutState now = c_.quick.shortcut.get();
  json out = {{"accelerator", now.accelerator ? json(*now.accelerator) : json(nullptr)}};
  if (now.error) out["error"] = *now.error;
  return out;
}

void GlobalShortcut::set_suspended(bool suspend) {
  const auto generation = c_.quick.shortcut_generation.bump();
  const auto accelerator = c_.quick.shortcut.get().accelerator;
  if (!accelerator) return;
  if (suspend) {
    c_.hotkeys.unregister_hotkey(*accelerator);
    // Only the newest suspension may expire; any later suspension or resumption moves the counter.
    c_.after(c_.suspend_limit, [this, generation] {
      if (c_.quick.shortcut_generation.is_current(generation)) set_suspended(false);
    });
  } else if (!c_.hotkeys.is_registered(*accelerator)) {
    (void)register_accelerator(*accelerator);  // a failure here leaves the state as it is
  }
}

void GlobalShortcut::set(const std::optional<std::string>& value, std::function<void(Result<json>)> done) {
  // Even a refused change ends a recording.
  set_suspended(false);
  auto checked = security::validate_shortcut(value ? std::optional<std::string_view>(*value) : std::nullopt);
  if (!checked) return done(fail(checked.error()));
  const std::optional<std::string> wanted = *checked;
  const std::optional<std::string> old = c_.quick.shortcut.get().accelerator;

  // A grab is needed unless the wanted combination is already held and registered; clearing it
  // (none) never grabs, so re-saving the current registered shortcut skips registering.
  const bool newly_registered = wanted && !(wanted == old && c_.hotkeys.is_registered(*wanted));
  if (newly_registered && !register_accelerator(*wanted)) return done(fail(kShortcutTaken));

  auto finish = [this, wanted, old, newly_registered, done = std::move(done)](Result<void> written) {
    if (!written) {
      // After a failed write the new grab is undone unless it is the old combination, so the
      // desktop keeps the previous shortcut and the stored state is unchanged.
      if (newly_registered && wanted != old) c_.hotkeys.unregister_hotkey(*wanted);
      return done(fail(written.error()));
    }
    // The old grab goes only once the file holds the new value.
    if (old && old != wanted) c_.hotkeys.unregister_hotkey(*old);
    c_.quick.shortcut.set(ShortcutState{wanted, std::nullopt});
    done(state());
  };
  c_.write_state_file(c_.file, json{{"accelerator", wanted ? json(*wanted) : json(nullptr)}}.dump(),
                      [this, finish = std::move(finish)](Result<void> written) mutable {
                        // Back on the GTK thread for the key grabs.
                        c_.post_to_ui([finish = std::move(finish), written = std::move(written)]() mutable {
                          finish(std::move(written));
                        });
                      });
}

}  // namespace quorv::panels
