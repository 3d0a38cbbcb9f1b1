/*
 * Turns desktop settings into plain values that the GTK side draws from, without touching GTK. It
 * parses the decoration-layout string into buttons and a side, computes the band the page keeps
 * free for them and the script that tells the page both, fits a window size to a work area, tests
 * for double presses and picks light or dark theme settings. Every function is pure;
 * button_layout_script builds on button_band_width, and is_dark_theme_name and themed_for share
 * the dark-suffix test.
 */
#include "platform/window_chrome.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorv::platform {
namespace {

// Strips only spaces and tabs.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<WindowButton> button_named(std::string_view name) {
  if (name == "close") return WindowButton::Close;
  if (name == "minimize") return WindowButton::Minimize;
  if (name == "maximize") return WindowButton::Maximize;
  return std::nullopt;  // "menu", "appmenu", "icon", "spacer" and unknown names are not buttons of ours
}

}  // namespace

// Splits at the first colon; without one, every name goes on the left. Unknown names and repeats
// of a button already seen are skipped, so the first mention wins. Example:
// "close,minimize:maximize,close" gives Close, Minimize, Maximize on the Left, and the second
// "close" is ignored.
ButtonLayout parse_button_layout(std::string_view layout) {
  const auto colon = layout.find(':');
  const std::string_view sides[2] = {layout.substr(0, colon),
                                     colon == std::string_view::npos ? std::string_view{} : layout.substr(colon + 1)};
  ButtonLayout result;
  std::optional<ButtonSide> close_side, first_side;
  for (int s = 0; s < 2; ++s) {
    std::string_view rest = sides[s];
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view name = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      const auto button = button_named(name);
      if (!button || std::find(result.buttons.begin(), result.buttons.end(), *button) != result.buttons.end()) continue;
      const ButtonSide side = s == 0 ? ButtonSide::Left : ButtonSide::Right;
      if (!first_side) first_side = side;
      if (*button == WindowButton::Close) close_side = side;
      result.buttons.push_back(*button);
    }
  }
  if (result.buttons.empty()) {
    return ButtonLayout{ButtonSide::Right, {WindowButton::Minimize, WindowButton::Maximize, WindowButton::Close}};
  }
  // first_side is always set here, because at least one button was added.
  result.side = close_side.value_or(*first_side);
  return result;
}

// For three buttons: 14 + 3*24 + 2*8 + 12 = 114 pixels.
int button_band_width(const ButtonLayout& layout) {
  const int n = static_cast<int>(layout.buttons.size());
  if (n == 0) return 0;
  return kButtonEdge + n * kButtonSize + (n - 1) * kButtonSpacing + kButtonClearance;
}

std::string button_layout_script(const ButtonLayout& layout) {
  const char* side = layout.side == ButtonSide::Left ? "left" : "right";
  const std::string width = std::to_string(button_band_width(layout));
  // The root element may not exist yet at document start; the marks go on as soon as it does.
  return std::string(
             "(() => {"
             "const mark = () => {"
             "const root = document.documentElement;"
             "if (!root) return false;"
             "root.dataset.windowButtons = '") +
         side +
         "';"
         "root.style.setProperty('--desktop-window-buttons-width', '" +
         width +
         "px');"
         "return true;"
         "};"
         "if (!mark()) new MutationObserver((_, observer) => { if (mark()) observer.disconnect(); })"
         ".observe(document, { childList: true });"
         "})();";
}

// Clamps each dimension on its own and never enlarges; 1400x900 in a 1280x720 area gives 1280x720.
Size fit_within(Size wanted, Size area) {
  if (area.width <= 0 || area.height <= 0) return wanted;
  return Size{std::min(wanted.width, area.width), std::min(wanted.height, area.height)};
}

// A previous button of 0 means no earlier press. A current time before the previous one counts as
// no double press, which also keeps the unsigned subtraction from wrapping. For example, with a
// 400 ms limit, presses at 1000 and 1350 qualify.
bool is_double_press(const Press& previous, const Press& current, int max_interval_ms, int max_distance) {
  if (previous.button == 0 || previous.button != current.button) return false;
  if (current.time < previous.time || current.time - previous.time > static_cast<unsigned>(max_interval_ms))
    return false;
  return std::abs(current.x - previous.x) <= max_distance && std::abs(current.y - previous.y) <= max_distance;
}

namespace {

// The length of the dark-variant suffix the name ends with; 0 when none.
std::size_t dark_suffix(std::string_view name) {
  for (std::string_view suffix : {"-dark", "-Dark", ":dark"}) {
    if (name.ends_with(suffix)) return suffix.size();
  }
  return 0;
}

}  // namespace

bool is_dark_theme_name(std::string_view name) { return dark_suffix(name) > 0; }

bool is_dark(const ThemeSettings& settings) { return settings.prefer_dark || is_dark_theme_name(settings.theme_name); }

// "light" removes the dark suffix, so "Adwaita-dark" becomes "Adwaita" and "Yaru:dark" becomes
// "Yaru"; "dark" keeps the theme name and sets prefer_dark.
ThemeSettings themed_for(std::string_view appearance, const ThemeSettings& desktop) {
  if (appearance == "dark") return ThemeSettings{true, desktop.theme_name};
  if (appearance != "light") return desktop;
  const std::string_view name = desktop.theme_name;
  return ThemeSettings{false, std::string(name.substr(0, name.size() - dark_suffix(name)))};
}

}  // namespace quorv::platform
