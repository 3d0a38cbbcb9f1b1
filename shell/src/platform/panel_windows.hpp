#pragma once
// What the panels need from the desktop: floating windows above the others on every workspace,
// out of the task bar, shown with or without the keyboard focus, placed and sized in logical units,
// and their events. No toolkit type appears here; unit tests use a fake.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorv::platform {

enum class PanelEvent {
  MovedOrResized,
  CloseRequested,  // the close was held back
  FocusLost,
  PageLoaded,  // the page finished loading (not merely started)
};

struct PanelSize {
  int width;
  int height;
};

struct PanelSpec {
  std::string label;
  std::string title;
  std::string uri;
  std::string init_script;
  PanelSize content{0, 0};  // logical units
  std::optional<PanelSize> minimum;
  std::optional<PanelSize> maximum;
  bool resizable = false;
  std::optional<std::pair<double, double>> position;  // outer frame, logical units
  bool load_later = false;                            // the page loads on load_page(), not at creation
  std::string share_process_with;                     // a window whose web process the page shares (none: its own)
};

// The sizes the window manager lets a panel take, content size in logical units.
struct SizeLimits {
  std::optional<PanelSize> minimum;
  std::optional<PanelSize> maximum;
};

// A panel the user cannot resize is held at the size it was given, anew on every resize, so the
// window manager never keeps an earlier height; a resizable one keeps its own limits.
inline SizeLimits size_limits(const PanelSpec& spec, PanelSize size) {
  if (!spec.resizable) return {size, size};
  return {spec.minimum, spec.maximum};
}

// A window's frame as the desktop reports it: outer position and content size in physical pixels.
struct PanelFrame {
  double x;
  double y;
  double width;
  double height;
  double outer_width;
  double outer_height;
  double scale;
};

// The work area of the screen under the pointer, physical pixels, with that screen's scale.
struct WorkArea {
  int x;
  int y;
  int width;
  int height;
  double scale;
};

class PanelWindows {
 public:
  virtual ~PanelWindows() = default;

  // GTK thread only, like everything below but `after`.
  // Builds a hidden panel; its events go to on_event.
  virtual Result<void> create_panel(const PanelSpec& spec, std::function<void(PanelEvent)> on_event) = 0;
  virtual bool exists(std::string_view label) = 0;
  // Starts loading the page of a panel made with load_later; nothing once it has started.
  virtual void load_page(std::string_view label) = 0;
  // Shows the panel in front and gives it the keyboard. event_time is the time of the user's
  // input that asked for it (0 for none), so the desktop lets the panel take the focus.
  virtual void focus_panel(std::string_view label, std::uint32_t event_time = 0) = 0;
  // Shows the panel in front without taking the keyboard from where it is.
  virtual void raise_panel(std::string_view label) = 0;
  virtual Result<void> hide(std::string_view label) = 0;
  // Exists, visible and not minimised.
  virtual bool is_shown(std::string_view label) = 0;
  // Holds the keyboard focus (false when it cannot be told).
  virtual bool is_focused(std::string_view label) = 0;
  virtual std::optional<PanelFrame> frame(std::string_view label) = 0;
  // Moves the outer frame, physical pixels.
  virtual void move(std::string_view label, int x, int y) = 0;
  // Sets the content size, logical units.
  virtual void resize(std::string_view label, double width, double height) = 0;
  virtual std::optional<WorkArea> pointer_work_area() = 0;
  // Runs fn on the GTK thread after the delay; callable from any thread.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

}  // namespace quorv::platform
