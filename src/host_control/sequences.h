// Stop and restart of the host server, run from RunPlugin once PluginDir and
// HostDir are set.
#pragma once

#include <cstdint>
#include <optional>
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

// How a close request went: answered by its window; not answered within the
// time given (the request stays with the window); its window gone before it
// was asked; or not sent, with the Windows error.
struct CloseResult {
  enum Answer { kAnswered, kNotAnswered, kGone, kNotSent } answer = kAnswered;
  std::uint32_t error = 0;
};
CloseResult SortCloseReply(const CloseReply& reply);

// The rights an old server's process is opened with for the waiter, best
// first: to wait on it, to read its id and program, and to end it; without
// the right to end it where that is refused (another account's server);
// the limited query where Windows has it (Vista and later), else the fuller
// one (XP, where GetProcessId needs it); at last to wait on it alone.
inline constexpr unsigned kOldServerRights[] = {
    kWaitRight | kQueryLimitedRight | kEndRight, kWaitRight | kQueryRight | kEndRight,
    kWaitRight | kQueryLimitedRight, kWaitRight | kQueryRight, kWaitRight};
// The first of them that Windows grants, and without the right to end it
// where `end` is false; the last refusal's error when none is granted.
Opened OpenForWaiter(Platform& os, ProcessId process, bool end);

// Both write their page, wait, hand the old server's processes to a waiter
// (RunWaiter), which ends those of the own server that were asked to close
// and still run at a bound, and ask the windows to close. Where the own
// server runs as `service` and a waiter took over, they ask the service
// control manager to stop it instead, so that it stays a service; where the
// manager would refuse, they close the windows. Each step goes to the trace.
void StopSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow,
                  const std::optional<ActiveService>& service = std::nullopt);
// A restart first makes sure the server's executable is there and is a
// program that Windows can start; else it says so in the response and leaves
// the server running. The waiter starts the new server, or the service;
// where no waiter can take over, the restart starts the server itself, at once.
void RestartSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow,
                     const std::optional<ActiveService>& service = std::nullopt);

// What a path holds, as far as starting it goes.
enum class ProgramFile {
  kMissing,      // nothing, or a folder
  kNotAProgram,  // a file Windows cannot start: zeros, text, empty, a DOS program
  kProgram,      // a 32- or 64-bit Windows program
};
ProgramFile KindOfProgram(const ProgramFacts& facts);

// Starts HostDir's server with hostSwitch and says so in the trace.
Started StartOwnServer(Platform& os, const std::wstring& hostSwitch);

// Milliseconds since the reading `start`; where the clock cannot be read,
// the given estimate.
std::uint32_t MsSince(Platform& os, std::optional<std::uint32_t> start, std::uint32_t estimate);
