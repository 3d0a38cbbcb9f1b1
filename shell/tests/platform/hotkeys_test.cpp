#include "platform/global_hotkeys.hpp"

#include <gtest/gtest.h>

namespace quorv::platform {
namespace {

TEST(X11Keystring, MapsTheCanonicalAcceleratorToKeyNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Control+Alt+Space", "<Control><Alt>space"},
      {"Shift+Command+K", "<Shift><Super>k"},
      {"Control+5", "<Control>5"},
      {"Alt+F12", "<Alt>F12"},
      {"Control+Alt+Shift+Command+Up", "<Control><Alt><Shift><Super>Up"},
      {"Meta+K", ""},
      {"Control+Minus", ""},
  };
  for (const auto& [accelerator, keystring] : cases) EXPECT_EQ(x11_keystring(accelerator), keystring) << accelerator;
}

}  // namespace
}  // namespace quorv::platform
