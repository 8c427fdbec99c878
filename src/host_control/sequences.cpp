#include "host_control/sequences.h"

#include <optional>

#include "folders/plugin_paths.h"
#include "host_control/wait.h"
#include "platform/host_interface.h"
#include "response/response.h"
#include "text/hand_over.h"
#include "trace/trace.h"

namespace {

// The page is written first so the host can deliver it before it is closed.
// The clock is bound before the write, so the wait starts as the page lands.
void WriteAndWait(Platform& os, const std::wstring& message, float seconds) {
  os.LoadClock();
  WriteResponse(os, message);
  WaitSeconds(os, seconds);
}

void CloseWindow(Platform& os, const ServerWindow& window, const char* which) {
  if (!IsClosable(window.handle)) return;
  if (os.AskToClose(window.handle)) {
    Trace<Event::kClose>(os, which, ProcessValue(window.process));
  }
}

void CloseHostWindows(Platform& os, const ServerWindow& HostWindow,
                      const ServerWindow& ServiceWindow) {
  CloseWindow(os, HostWindow, "main");
  CloseWindow(os, ServiceWindow, "service");
}

Started StartHost(Platform& os, const std::wstring& hostSwitch) {
  const std::wstring hostExe = HostDir + kHostExeName;
  const Started host = os.StartServer(hostExe, hostSwitch);
  if (host) {
    Trace<Event::kStarted>(os, ProcessValue(host.pid), hostSwitch, hostExe);
  } else {
    Trace<Event::kStartFailed>(os, host.error, hostExe);
  }
  return host;
}

// The processes of the windows to be closed, each once, at most two, opened
// for a waiter before the wait, so that an id cannot pass to another process
// meanwhile; their handles go into the hand-over.
void NoteOldServer(Platform& os, const ServerWindow& HostWindow, const ServerWindow& ServiceWindow,
                   HandOver& handOver) {
  ProcessId first = 0;
  for (const ServerWindow& window : {HostWindow, ServiceWindow}) {
    if (!IsClosable(window.handle) || window.process == 0 || window.process == first) continue;
    if (first == 0) first = window.process;
    if (const std::optional<std::uint32_t> handle = os.NoteServerProcess(window.process)) {
      handOver.servers[handOver.serverCount++] = *handle;
    }
  }
}

// A waiter's start, and where it runs, for the trace.
struct WaiterStart {
  Started started;
  const char* job = "";
};

// Out of the server's job where the job lets it: a server that closes a
// kill-on-close job on its way out would end the waiter with it.
WaiterStart StartWaiter(Platform& os, const std::wstring& handOver) {
  if (!os.InJob()) return {os.StartRestartWaiter(handOver, false), "none"};
  const Started left = os.StartRestartWaiter(handOver, true);
  if (left) return {left, "left"};
  // A job that lets nothing out refuses. In there the waiter still waits for
  // the old server where the job ends no process, and ends with the rest
  // where it does.
  return {os.StartRestartWaiter(handOver, false), "inside"};
}

// A real server keeps its port and its single-instance lock until its
// process has ended, which may be seconds after its windows are gone, and it
// may end its plugins, this process among them, as soon as they are gone. So
// a process that the server did not start, handed the old server's
// processes before the first close, starts the new server once they have
// ended. False when there is nothing to wait for or no waiter could start.
bool HandOverToWaiter(Platform& os, const ServerWindow& HostWindow,
                      const ServerWindow& ServiceWindow, HandOver& handOver) {
  if (!IsClosable(HostWindow.handle) && !IsClosable(ServiceWindow.handle)) {
    Trace<Event::kNoWaiter>(os, "no-window-to-close");
    return false;
  }
  if (handOver.serverCount == 0) {
    Trace<Event::kNoWaiter>(os, "server-process-not-opened");
    return false;
  }
  const WaiterLinks links = os.OpenWaiterLinks();
  WaiterStart waiter{{0, links.error}};
  if (links) {
    handOver.closesSent = links.closesSent;
    handOver.restart = links.restart;
    waiter = StartWaiter(os, FormatHandOver(handOver));
  }
  if (!waiter.started) {
    Trace<Event::kNoWaiter>(os, "waiter-not-started", waiter.started.error);
    return false;
  }
  Trace<Event::kWaiter>(os, ProcessValue(waiter.started.pid), waiter.job);
  return true;
}

// Milliseconds since the reading `start`; where the clock cannot be read,
// the given estimate.
std::uint32_t MsSince(Platform& os, std::optional<std::uint32_t> start, std::uint32_t estimate) {
  const std::optional<std::uint32_t> now = os.Ticks();
  return start && now ? *now - *start : estimate;
}

// A start is good only once the program has stayed up: until a window of
// that very process shows, it ends, or kServerUpWaitMs pass. The waiter
// sleeps on the process between looks, so watching costs next to nothing.
void WatchNewServer(Platform& os, ProcessId server, std::optional<std::uint32_t> startedAt) {
  for (std::uint32_t looks = 1;; ++looks) {
    const std::optional<std::uint32_t> exitCode = os.WaitForServerExit(kServerLookMs);
    const std::uint32_t afterMs = MsSince(os, startedAt, looks * kServerLookMs);
    if (exitCode) {
      Trace<Event::kServerExited>(os, ProcessValue(server), *exitCode, afterMs);
      return;
    }
    if (HasServerWindow(os, server)) {
      Trace<Event::kServerUp>(os, ProcessValue(server), afterMs);
      return;
    }
    if (afterMs >= kServerUpWaitMs) {
      Trace<Event::kServerNoWindow>(os, ProcessValue(server), afterMs);
      return;
    }
  }
}

}  // namespace

void StopSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow) {
  Trace<Event::kStop>(os, ProcessValue(HostWindow.process), ProcessValue(ServiceWindow.process));
  WriteAndWait(os, kStopMessage, kStopWaitSeconds);
  CloseHostWindows(os, HostWindow, ServiceWindow);
}

void RestartSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow) {
  Trace<Event::kRestart>(os, ProcessValue(HostWindow.process), ProcessValue(ServiceWindow.process));
  const std::wstring hostExe = HostDir + kHostExeName;
  // Closing a server that cannot be started again would leave it down for good.
  switch (os.CheckProgram(hostExe)) {
    case ProgramFile::kMissing:
      Trace<Event::kNotRestarted>(os, "missing", hostExe);
      WriteResponse(os, kNotRestartedMessage);
      return;
    case ProgramFile::kNotAProgram:
      Trace<Event::kNotRestarted>(os, "not-a-program", hostExe);
      WriteResponse(os, kNotAProgramMessage);
      return;
    case ProgramFile::kProgram:
      break;
  }
  HandOver handOver{IsClosable(ServiceWindow.handle) ? kServiceSwitch : kPlainSwitch};
  NoteOldServer(os, HostWindow, ServiceWindow, handOver);
  WriteAndWait(os, kRestartMessage, kRestartWaitSeconds);
  const bool handedOver = HandOverToWaiter(os, HostWindow, ServiceWindow, handOver);
  CloseHostWindows(os, HostWindow, ServiceWindow);
  if (handedOver) {
    os.TellWaiterClosesSent();
  } else {
    StartHost(os, handOver.hostSwitch);
  }
}

void RestartWaiter(Platform& os, const std::wstring& hostSwitch) {
  // Loaded while there is time, so that the start does not wait for it.
  os.LoadClock();
  os.WaitForClosesSent();
  // Past the bound the new server is started all the same: a server that
  // runs once per folder gives way by itself while the old one holds on.
  for (const ServerEnd& end : os.WaitForOldServer(kHostExitWaitMs)) {
    if (end.ended) {
      Trace<Event::kOldServerEnded>(os, ProcessValue(end.pid), end.afterMs);
    } else {
      Trace<Event::kOldServerRunning>(os, ProcessValue(end.pid), end.afterMs);
    }
  }
  const std::optional<std::uint32_t> startedAt = os.Ticks();
  const Started server = StartHost(os, hostSwitch);
  if (server) WatchNewServer(os, server.pid, startedAt);
}
