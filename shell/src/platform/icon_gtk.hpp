#pragma once
// The application's own icon, compiled in from build/icon.png.
#include <cstddef>
#include <span>

namespace quorv::platform {

// The PNG bytes.
std::span<const unsigned char> app_icon_png();

// Makes the icon the default of every window (title bars, task switchers) and of the About
// dialog, in a few sizes. False when the image cannot be read.
bool use_app_icon();

}  // namespace quorv::platform
