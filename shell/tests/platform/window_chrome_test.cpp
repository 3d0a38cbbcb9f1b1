#include "platform/window_chrome.hpp"

#include <gtest/gtest.h>

using quorv::platform::ButtonLayout;
using quorv::platform::ButtonSide;
using quorv::platform::Press;
using quorv::platform::Size;
using quorv::platform::WindowButton;

namespace {
constexpr auto L = ButtonSide::Left;
constexpr auto R = ButtonSide::Right;
constexpr auto C = WindowButton::Close;
constexpr auto Min = WindowButton::Minimize;
constexpr auto Max = WindowButton::Maximize;
}  // namespace

TEST(ButtonLayout, FollowsTheDesktopsSideAndOrder) {
  struct Case {
    const char* layout;
    ButtonLayout expected;
  };
  const Case cases[] = {
      {"menu:minimize,maximize,close", {R, {Min, Max, C}}},  // GTK's default
      {"appmenu:close", {R, {C}}},                           // GNOME's default: close only
      {"close,minimize,maximize:", {L, {C, Min, Max}}},      // buttons on the left
      {"close,maximize,minimize:menu", {L, {C, Max, Min}}},
      {"icon:maximize , close", {R, {Max, C}}},  // blanks around names
      {"minimize:close", {R, {Min, C}}},         // split: the side of close wins
      {"close:minimize", {L, {C, Min}}},
      {"maximize:", {L, {Max}}},        // no close: the side of the first button
      {"close,close:close", {L, {C}}},  // a name twice counts once
      {"", {R, {Min, Max, C}}},         // nothing usable: the usual three
      {"menu:", {R, {Min, Max, C}}},
      {"spacer,bogus:appmenu", {R, {Min, Max, C}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quorv::platform::parse_button_layout(c.layout), c.expected) << c.layout;
  }
}

TEST(ButtonLayout, ThePageKeepsRoomForTheButtonsItIsToldAbout) {
  // 14 from the edge, 24 per button, 8 between them, 12 clear after the last.
  EXPECT_EQ(quorv::platform::button_band_width({R, {Min, Max, C}}), 14 + 3 * 24 + 2 * 8 + 12);
  EXPECT_EQ(quorv::platform::button_band_width({L, {C}}), 14 + 24 + 12);

  const std::string left = quorv::platform::button_layout_script({L, {C, Min, Max}});
  EXPECT_NE(left.find("root.dataset.windowButtons = 'left'"), std::string::npos) << left;
  EXPECT_NE(left.find("'--desktop-window-buttons-width', '114px'"), std::string::npos) << left;
  const std::string right = quorv::platform::button_layout_script({R, {C}});
  EXPECT_NE(right.find("root.dataset.windowButtons = 'right'"), std::string::npos) << right;
  EXPECT_NE(right.find("'50px'"), std::string::npos) << right;
}

TEST(WindowSize, TheFirstSizeFitsTheWorkArea) {
  struct Case {
    Size wanted, area, expected;
  };
  const Case cases[] = {
      {{1200, 820}, {1920, 1050}, {1200, 820}},  // room enough
      {{1200, 820}, {1280, 770}, {1200, 770}},   // an 800-pixel screen less its panel
      {{1200, 820}, {1024, 738}, {1024, 738}},
      {{1200, 820}, {0, 0}, {1200, 820}},  // no monitor known
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quorv::platform::fit_within(c.wanted, c.area), c.expected) << c.area.width << "x" << c.area.height;
  }
}

TEST(DoubleClick, TwoPressesOfOneButtonCloseInTimeAndPlace) {
  const Press first{1, 100, 10, 1000};
  struct Case {
    const char* name;
    Press previous, current;
    bool expected;
  };
  const Case cases[] = {
      {"quick second press", first, {1, 102, 11, 1300}, true}, {"at the time limit", first, {1, 100, 10, 1400}, true},
      {"too late", first, {1, 100, 10, 1401}, false},          {"moved too far", first, {1, 106, 10, 1100}, false},
      {"another button", first, {3, 100, 10, 1100}, false},    {"no press before", Press{}, {1, 100, 10, 1100}, false},
      {"clock went back", first, {1, 100, 10, 900}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quorv::platform::is_double_press(c.previous, c.current, 400, 5), c.expected) << c.name;
  }
}

TEST(ThemeSettings, TheAppearanceChoosesTheVariantOfTheDesktopsTheme) {
  using quorv::platform::ThemeSettings;
  struct Case {
    const char* appearance;
    ThemeSettings desktop;
    ThemeSettings expected;
  };
  const Case cases[] = {
      // "system" (and anything unknown) leaves the desktop's settings as they are.
      {"system", {false, "Adwaita"}, {false, "Adwaita"}},
      {"system", {true, "Adwaita"}, {true, "Adwaita"}},
      {"system", {false, "Adwaita-dark"}, {false, "Adwaita-dark"}},
      {"sepia", {true, "Yaru"}, {true, "Yaru"}},
      // "dark" asks the desktop's theme for its dark variant.
      {"dark", {false, "Adwaita"}, {true, "Adwaita"}},
      {"dark", {false, "Yaru-dark"}, {true, "Yaru-dark"}},
      // "light" drops the preference and a dark suffix, whichever way it is written.
      {"light", {true, "Adwaita"}, {false, "Adwaita"}},
      {"light", {false, "Adwaita-dark"}, {false, "Adwaita"}},
      {"light", {true, "Yaru-Dark"}, {false, "Yaru"}},
      {"light", {false, "Yaru:dark"}, {false, "Yaru"}},
      {"light", {false, "Darkness"}, {false, "Darkness"}},  // "dark" inside a name is no variant
  };
  for (const auto& c : cases) {
    const ThemeSettings got = quorv::platform::themed_for(c.appearance, c.desktop);
    EXPECT_EQ(got, c.expected) << c.appearance << " over " << c.desktop.theme_name << "/" << c.desktop.prefer_dark
                               << " gave " << got.theme_name << "/" << got.prefer_dark;
    // What is asked for is what GTK and the web views will then read as dark or light.
    if (std::string_view(c.appearance) == "dark" || std::string_view(c.appearance) == "light") {
      EXPECT_EQ(quorv::platform::is_dark(got), std::string_view(c.appearance) == "dark") << c.desktop.theme_name;
    }
  }
}
