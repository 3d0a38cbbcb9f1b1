#pragma once
// The desktop's global hot keys: a combination that reaches this application from any other.
// Accelerators arrive in the shell's canonical text ("Control+Alt+Space"; Command is the Super
// key). Every call runs on the GTK thread; unit tests use a fake.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorv::platform {

class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;
  // Registers the accelerator; false when the desktop refuses it (taken, or no facility).
  // `pressed` gets the key event's time, for presenting a window with it.
  virtual bool register_hotkey(const std::string& accelerator, std::function<void(std::uint32_t time)> pressed) = 0;
  virtual void unregister_hotkey(const std::string& accelerator) = 0;
  virtual bool is_registered(const std::string& accelerator) = 0;
};

// The accelerator in the key-binding syntax of X11 tools: "<Control><Alt>space", Command as
// <Super>, letters lower-case. Empty when a part is unknown.
std::string x11_keystring(const std::string& accelerator);

// keybinder on an X11 display; elsewhere a facility that registers nothing.
std::unique_ptr<GlobalHotkeys> make_global_hotkeys();

}  // namespace quorv::platform
