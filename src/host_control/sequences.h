// Stop and restart of the host server, run from RunPlugin once PluginDir and
// HostDir are set.
#pragma once

#include "platform/platform.h"

inline constexpr float kStopWaitSeconds = 3.0f;
inline constexpr float kRestartWaitSeconds = 5.0f;

// Only a handle that is positive as a signed 32-bit value gets a close request.
inline bool IsClosable(WindowHandle window) { return window > 0; }

void StopSequence(Platform& os, WindowHandle HostWindow, WindowHandle ServiceWindow);
// A restart first makes sure the server's executable is there to start again;
// without it, it says so in the response and leaves the server running.
void RestartSequence(Platform& os, WindowHandle HostWindow, WindowHandle ServiceWindow);
