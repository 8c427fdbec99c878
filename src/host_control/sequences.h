// Stop and restart of the host server, run from RunPlugin once PluginDir and
// HostDir are set.
#pragma once

#include <cstdint>
#include <string>

#include "host_control/server_windows.h"
#include "platform/platform.h"

inline constexpr float kStopWaitSeconds = 3.0f;
inline constexpr float kRestartWaitSeconds = 5.0f;
// How long a close request waits for its window to answer. Windows calls a
// window that has not answered for this long "not responding"; the request
// stays with it all the same.
inline constexpr std::uint32_t kCloseAnswerWaitMs = 5000;

// Presence asks only for a nonzero handle, but a close request, and the
// "/NT" switch, go only to a handle that is positive as a signed 32-bit
// value, as the server's interface has it: a window whose handle has the
// top bit set counts as the server running and is left alone.
inline bool IsClosable(WindowHandle window) { return window > 0; }

// Both write their page, wait, hand the old server's processes to a waiter
// (RunWaiter), which ends them at a bound, and ask the windows to close.
// Each step goes to the trace.
void StopSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow);
// A restart first makes sure the server's executable is there and is a
// program that Windows can start; else it says so in the response and leaves
// the server running. The waiter starts the new server; where no waiter can
// take over, the restart starts it itself, at once.
void RestartSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow);

// Starts HostDir's server with hostSwitch and says so in the trace.
Started StartHost(Platform& os, const std::wstring& hostSwitch);

// Milliseconds since the reading `start`; where the clock cannot be read,
// the given estimate.
std::uint32_t MsSince(Platform& os, std::optional<std::uint32_t> start, std::uint32_t estimate);
