// Stop and restart of the host server, run from RunPlugin once PluginDir and
// HostDir are set.
#pragma once

#include <cstdint>
#include <string>

#include "host_control/server_windows.h"
#include "platform/platform.h"

inline constexpr float kStopWaitSeconds = 3.0f;
inline constexpr float kRestartWaitSeconds = 5.0f;
// How long a restart's waiter waits for the old server to end once the close
// requests have been sent; then it starts the new one anyway.
inline constexpr unsigned long kHostExitWaitMs = 20000;
// How long the waiter gives the new server to show a window, and how long it
// sleeps on the new server's process between two looks for one.
inline constexpr std::uint32_t kServerUpWaitMs = 30000;
inline constexpr std::uint32_t kServerLookMs = 100;

// Presence asks only for a nonzero handle, but a close request, and the
// "/NT" switch, go only to a handle that is positive as a signed 32-bit
// value, as the server's interface has it: a window whose handle has the
// top bit set counts as the server running and is left alone.
inline bool IsClosable(WindowHandle window) { return window > 0; }

void StopSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow);
// A restart first makes sure the server's executable is there and is a
// program that Windows can start; else it says so in the response and leaves
// the server running. The new server is started by a waiter (RestartWaiter)
// once the old one's processes have ended, or at once when there is nothing
// to wait for. Each step goes to the trace.
void RestartSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow);

// The restart's second half, in the waiter: waits for the close requests,
// then for the old server to end, at most kHostExitWaitMs, starts the new
// server with hostSwitch ("/NT" or "/1", as the hand-over allows no other)
// and tells in the trace whether it came up.
void RestartWaiter(Platform& os, const std::wstring& hostSwitch);
