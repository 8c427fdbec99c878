#pragma once

#include "platform/platform.h"

// Looks up the host, tells the request apart and carries it out. Ends the
// process after the three writing routes; returns after the others.
void RunPlugin(Platform& os);

// The first top-level window with exactly this title, in Z-order, that is no
// File Explorer folder window; 0 when there is none.
WindowHandle FindHostWindow(Platform& os, const char* title);
