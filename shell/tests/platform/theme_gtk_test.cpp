// The theme watch against GTK's real settings object. Needs a display (scripts/test-env).
#include "platform/theme_gtk.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using quorv::platform::ThemeWatch;

namespace {

class ThemeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    settings_ = gtk_settings_get_default();
    g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefer_, "gtk-theme-name", &theme_, nullptr);
    set(FALSE, "Adwaita");
  }
  void TearDown() override {
    if (!settings_) return;
    g_object_set(settings_, "gtk-application-prefer-dark-theme", prefer_, "gtk-theme-name", theme_, nullptr);
    g_free(theme_);
  }
  void set(gboolean prefer_dark, const char* theme) {
    g_object_set(settings_, "gtk-application-prefer-dark-theme", prefer_dark, "gtk-theme-name", theme, nullptr);
  }

  GtkSettings* settings_ = nullptr;
  gboolean prefer_ = FALSE;
  gchar* theme_ = nullptr;
};

struct Change {
  gboolean prefer_dark;
  const char* theme;
  bool dark;
  int calls;  // total calls after this change
};

TEST_F(ThemeWatchTest, ReportsEachFlipOfTheEffectivePreferenceOnce) {
  int calls = 0;
  ThemeWatch watch([&] { ++calls; });
  EXPECT_FALSE(watch.dark());
  const Change steps[] = {
      {TRUE, "Adwaita", true, 1},        // prefer dark
      {TRUE, "Adwaita", true, 1},        // the same again: nothing
      {TRUE, "Adwaita-dark", true, 1},   // still dark by both
      {FALSE, "Adwaita-dark", true, 1},  // dark by the theme's name alone
      {FALSE, "Adwaita", false, 2},      // light
      {FALSE, "Yaru:dark", true, 3},     // a theme variant written with a colon
      {FALSE, "Darkness", false, 4},     // "dark" in the name is not a dark variant
  };
  for (const auto& s : steps) {
    set(s.prefer_dark, s.theme);
    EXPECT_EQ(watch.dark(), s.dark) << s.theme << " " << s.prefer_dark;
    EXPECT_EQ(calls, s.calls) << s.theme << " " << s.prefer_dark;
  }
}

TEST_F(ThemeWatchTest, ThePortalsColourSchemeDrivesGtksSettingAndBackToTheDesktopsOwn) {
  int calls = 0;
  ThemeWatch watch([&] { ++calls; });
  watch.apply_portal_scheme(1);  // prefer dark
  EXPECT_TRUE(watch.dark());
  gboolean prefer = FALSE;
  g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefer, nullptr);
  EXPECT_TRUE(prefer) << "the web views read GTK's setting";
  watch.apply_portal_scheme(2);  // prefer light
  EXPECT_FALSE(watch.dark());
  watch.apply_portal_scheme(1);
  watch.apply_portal_scheme(0);  // no preference: what GTK had at the start
  EXPECT_FALSE(watch.dark());
  EXPECT_EQ(calls, 4);
}

// One step: the application follows an appearance, or the desktop changes its settings, or the
// portal says what the desktop prefers; then GTK must hold `gtk` and the desktop's preference `dark`.
struct Step {
  const char* follow;    // an appearance, or null
  const char* theme;     // the desktop's new theme name (with prefer_dark), or null
  gboolean prefer_dark;  // with theme
  int portal;            // with neither: the portal's colour scheme
  gboolean gtk_prefer_dark;
  const char* gtk_theme;
  bool dark;
  int calls;
};

TEST_F(ThemeWatchTest, TheAppearanceIsWhatGtkPaintsWhateverTheDesktopSaysMeanwhile) {
  int calls = 0;
  ThemeWatch watch([&] { ++calls; });
  const Step steps[] = {
      {"dark", nullptr, FALSE, 0, TRUE, "Adwaita", false, 0},
      {nullptr, "Adwaita-dark", FALSE, 0, TRUE, "Adwaita-dark", true, 1},  // the desktop turns dark
      {"light", nullptr, FALSE, 0, FALSE, "Adwaita", true, 1},
      {nullptr, "Yaru", FALSE, 0, FALSE, "Yaru", false, 2},   // and light again, in another theme
      {nullptr, "Yaru", TRUE, 0, FALSE, "Yaru", true, 3},     // dark by its preference: still light here
      {"system", nullptr, FALSE, 0, TRUE, "Yaru", true, 3},   // the desktop's own again
      {nullptr, nullptr, FALSE, 2, FALSE, "Yaru", false, 4},  // the portal prefers light
      {"dark", nullptr, FALSE, 0, TRUE, "Yaru", false, 4},
      {nullptr, nullptr, FALSE, 1, TRUE, "Yaru", true, 5},  // the portal prefers dark
      {"light", nullptr, FALSE, 0, FALSE, "Yaru", true, 5},
      {"system", nullptr, FALSE, 0, TRUE, "Yaru", true, 5},
  };
  int n = 0;
  for (const auto& s : steps) {
    ++n;
    if (s.follow) {
      watch.follow(s.follow);
    } else if (s.theme) {
      set(s.prefer_dark, s.theme);
    } else {
      watch.apply_portal_scheme(static_cast<guint32>(s.portal));
    }
    gboolean prefer = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name", &theme, nullptr);
    EXPECT_EQ(prefer, s.gtk_prefer_dark) << "step " << n;
    EXPECT_STREQ(theme, s.gtk_theme) << "step " << n;
    g_free(theme);
    EXPECT_EQ(watch.dark(), s.dark) << "step " << n;
    EXPECT_EQ(calls, s.calls) << "step " << n;
  }
}

TEST_F(ThemeWatchTest, AFinishedWatchHearsNothingMore) {
  int calls = 0;
  {
    ThemeWatch watch([&] { ++calls; });
  }
  set(TRUE, "Adwaita");
  EXPECT_EQ(calls, 0);
}

}  // namespace
