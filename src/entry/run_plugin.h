#pragma once

#include "platform/platform.h"

// Looks up the host, tells the request apart and carries it out. Ends the
// process after the three writing routes; returns after the others.
void RunPlugin(Platform& os);

// The first top-level window with exactly this title, in Z-order, that may
// be the server's: no File Explorer folder window and no dialog that has an
// owner (the server's own message boxes); 0 when there is none. Given the
// ComparablePath of the server's program, the first of them whose process
// runs it, and where none does or none can be asked, the first of them.
WindowHandle FindHostWindow(Platform& os, const char* title, const std::wstring* program = nullptr);
