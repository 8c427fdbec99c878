// The second half of a Stop or a Restart, in the waiter: a copy of this
// program that the request started, not the server, so that the server's
// end of its plugins does not end it too.
#pragma once

#include <cstdint>

#include "host_control/sequences.h"
#include "platform/platform.h"
#include "text/hand_over.h"

// The close requests, at most two, take at most one answer's wait each, and
// a little time besides; past this the waiter goes on as if they were sent.
inline constexpr std::uint32_t kClosesSentWaitMs = 2 * kCloseAnswerWaitMs + 2000;
// How long the old server's processes have to end once the close requests
// are sent; then each still running is ended, if it is this plugin's own
// server and was asked to close, and given this long more to be gone.
inline constexpr std::uint32_t kHostExitWaitMs = 20000;
inline constexpr std::uint32_t kForcedEndWaitMs = 5000;
// The exit code of a process ended at the bound, as Task Manager's End task leaves it.
inline constexpr std::uint32_t kForcedEndExitCode = 1;
// How often the waiter looks at the state of a service it waits to stop.
inline constexpr std::uint32_t kServiceLookMs = 250;
// How long the waiter gives the new server to show a window, and how long it
// sleeps on the new server's process between two looks for one.
inline constexpr std::uint32_t kServerUpWaitMs = 30000;
inline constexpr std::uint32_t kServerLookMs = 100;

// Takes the hand-over only where its handles are what a request of this
// program gives its waiter: the request is the process that started this
// one, its events are events and the old server's are processes; else
// returns why not, as the trace says it, having touched nothing.
//
// Then waits for the closes, then for the old server's processes, and the
// service where the server runs as one to report that it stopped, and ends
// those of its own server that were asked to close and still run at the
// bound; a restart then starts the new server with the hand-over's switch,
// or the service through its manager, unless an old one still runs, and
// tells in the trace whether it came up. It lets go of every handle it
// held. Returns "" once done.
const char* RunWaiter(Platform& os, const HandOver& handOver);
