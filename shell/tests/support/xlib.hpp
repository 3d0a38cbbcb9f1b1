#pragma once
// Xlib for tests that play an X client of their own, without its short macro names, which
// collide with GoogleTest's.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef True
#undef False
#undef Status
#undef Success
