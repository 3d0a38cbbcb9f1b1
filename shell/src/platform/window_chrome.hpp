#pragma once
// The main window's own chrome, as plain values: which window buttons the desktop wants and on
// which side, how much room they take at the top of the page, and how a first window size fits
// the screen. The GTK side (window_buttons_gtk) draws from these; tests check them without a display.
#include <string>
#include <string_view>
#include <vector>

namespace quorv::platform {

enum class WindowButton { Close, Minimize, Maximize };
enum class ButtonSide { Left, Right };

struct ButtonLayout {
  ButtonSide side = ButtonSide::Right;
  std::vector<WindowButton> buttons;  // in drawing order, from left to right
  bool operator==(const ButtonLayout&) const = default;
};

// Reads a desktop button layout in the form of GTK's gtk-decoration-layout ("menu:minimize,maximize,close":
// names before the colon sit on the left, after it on the right). The buttons are the known
// names in the order written; they sit on the side that holds "close" (else the side of the first
// known name). A layout naming none of them gives the usual minimise, maximise, close on the right.
ButtonLayout parse_button_layout(std::string_view layout);

// Geometry of the buttons in the page's title strip, in pixels.
inline constexpr int kButtonSize = 24;
inline constexpr int kButtonSpacing = 8;
inline constexpr int kButtonEdge = 14;       // from the window's side edge to the first button
inline constexpr int kButtonClearance = 12;  // what the page keeps free beyond the last button

// How wide a band the page keeps free on the buttons' side.
int button_band_width(const ButtonLayout& layout);

// The document-start script that tells the page where the buttons are: the root element's
// data-window-buttons ("left" or "right") and --desktop-window-buttons-width. Built from the
// layout's own values only.
std::string button_layout_script(const ButtonLayout& layout);

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// A wanted window size made to fit an area (the monitor's work area); an empty area changes nothing.
Size fit_within(Size wanted, Size area);

// Whether a press continues a double click: the same button again within the time and distance
// the desktop allows for one.
struct Press {
  unsigned button = 0;
  double x = 0, y = 0;  // screen coordinates
  unsigned time = 0;    // milliseconds, the event clock
};
bool is_double_press(const Press& previous, const Press& current, int max_interval_ms, int max_distance);

// GTK's two settings that decide whether its own widgets (window frames, dialogs) and the web
// views' prefers-color-scheme are dark: the prefer-dark flag and the theme's name.
struct ThemeSettings {
  bool prefer_dark = false;
  std::string theme_name;
  bool operator==(const ThemeSettings&) const = default;
};

// A theme name that names a dark variant ("Adwaita-dark", "Yaru-Dark", "Yaru:dark").
bool is_dark_theme_name(std::string_view name);
bool is_dark(const ThemeSettings& settings);

// The settings that paint the application's appearance ("light", "dark" or "system") given the
// desktop's own: "system" keeps the desktop's, "dark" asks for the theme's dark variant, "light"
// for the theme without its dark suffix. Anything else counts as "system".
ThemeSettings themed_for(std::string_view appearance, const ThemeSettings& desktop);

}  // namespace quorv::platform
