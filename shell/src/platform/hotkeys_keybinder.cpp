#include <gdk/gdk.h>
#include <gio/gio.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <keybinder.h>

#include <map>
#include <sstream>
#include <vector>

#include "platform/global_hotkeys.hpp"

namespace quorv::platform {

std::string x11_keystring(const std::string& accelerator) {
  static const std::map<std::string, std::string, std::less<>> kModifiers = {
      {"Control", "<Control>"}, {"Alt", "<Alt>"}, {"Shift", "<Shift>"}, {"Command", "<Super>"}};
  std::vector<std::string> parts;
  std::stringstream in(accelerator);
  for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
  if (parts.empty()) return {};
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = kModifiers.find(parts[i]);
    if (it == kModifiers.end()) return {};
    out += it->second;
  }
  const std::string& key = parts.back();
  if (key == "Space") return out + "space";
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return out + static_cast<char>(key[0] - 'A' + 'a');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return out + key;
  if (key == "Up" || key == "Down" || key == "Left" || key == "Right") return out + key;
  if (key.size() >= 2 && key[0] == 'F') return out + key;
  return {};
}

namespace {

struct Binding {
  std::function<void(std::uint32_t)> pressed;
};

void on_key(const char*, void* data) { static_cast<Binding*>(data)->pressed(keybinder_get_current_event_time()); }

class KeybinderHotkeys final : public GlobalHotkeys {
 public:
  KeybinderHotkeys() {
    keybinder_init();
    // The shell's accelerators name physical keys with their modifiers (Shift+K, not "K").
    keybinder_set_use_cooked_accelerators(FALSE);
    // A quitting application still lets its pages finish their writes, for seconds on a busy
    // machine; the keys go back to the desktop when it quits, not when it is gone, so the next
    // instance (or another program) can take them meanwhile.
    if (GApplication* app = g_application_get_default()) {
      app_ = G_APPLICATION(g_object_ref(app));
      on_shutdown_ = g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), this);
    }
  }
  ~KeybinderHotkeys() override {
    if (app_) {
      g_signal_handler_disconnect(app_, on_shutdown_);
      g_object_unref(app_);
    }
    release_all();
  }
  KeybinderHotkeys(const KeybinderHotkeys&) = delete;
  KeybinderHotkeys& operator=(const KeybinderHotkeys&) = delete;

  bool register_hotkey(const std::string& accelerator, std::function<void(std::uint32_t)> pressed) override {
    const std::string keystring = x11_keystring(accelerator);
    if (keystring.empty()) return false;
    if (bound_.contains(keystring)) unregister_hotkey(accelerator);
    auto binding = std::make_unique<Binding>(Binding{std::move(pressed)});
    // keybinder grabs the key on the root window; a combination another client holds is refused.
    if (!keybinder_bind(keystring.c_str(), on_key, binding.get())) return false;
    bound_[keystring] = std::move(binding);
    return true;
  }

  void unregister_hotkey(const std::string& accelerator) override {
    const std::string keystring = x11_keystring(accelerator);
    auto it = bound_.find(keystring);
    if (it == bound_.end()) return;
    keybinder_unbind(keystring.c_str(), on_key);
    bound_.erase(it);
  }

  bool is_registered(const std::string& accelerator) override { return bound_.contains(x11_keystring(accelerator)); }

 private:
  static void on_shutdown(GApplication*, gpointer self) { static_cast<KeybinderHotkeys*>(self)->release_all(); }
  void release_all() {
    if (bound_.empty()) return;
    for (const auto& [keystring, binding] : bound_) keybinder_unbind_all(keystring.c_str());
    bound_.clear();
    // Sent now: a quitting application may not flush its connection again.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  }

  GApplication* app_ = nullptr;
  gulong on_shutdown_ = 0;
  std::map<std::string, std::unique_ptr<Binding>> bound_;
};

// Without X11 there is no key grab to make: every registration is refused, so the state says the
// shortcut is unavailable.
class NoHotkeys final : public GlobalHotkeys {
 public:
  bool register_hotkey(const std::string&, std::function<void(std::uint32_t)>) override { return false; }
  void unregister_hotkey(const std::string&) override {}
  bool is_registered(const std::string&) override { return false; }
};

}  // namespace

std::unique_ptr<GlobalHotkeys> make_global_hotkeys() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) return std::make_unique<KeybinderHotkeys>();
#endif
  return std::make_unique<NoHotkeys>();
}

}  // namespace quorv::platform
