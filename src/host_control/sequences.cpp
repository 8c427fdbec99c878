#include "host_control/sequences.h"

#include "host_control/wait.h"
#include "platform/host_interface.h"
#include "platform/plugin_paths.h"
#include "response/response.h"
#include "trace/trace.h"

namespace {

// The page is written first so the host can deliver it before it is closed.
// The clock is bound before the write, so the wait starts as the page lands.
void WriteAndWait(Platform& os, const std::wstring& message, float seconds) {
  os.BindClock();
  WriteResponse(os, message);
  WaitSeconds(os, seconds);
}

void CloseWindow(Platform& os, const ServerWindow& window, const char* which) {
  if (!IsClosable(window.handle)) return;
  if (os.SendCloseMessage(window.handle)) {
    Trace(os, TraceEvent("close").Add("window", which).AddProcess("pid", window.process));
  }
}

void CloseHostWindows(Platform& os, const ServerWindow& HostWindow,
                      const ServerWindow& ServiceWindow) {
  CloseWindow(os, HostWindow, "main");
  CloseWindow(os, ServiceWindow, "service");
}

void StartHost(Platform& os, const std::wstring& hostSwitch) {
  const std::wstring hostExe = HostDir + kHostExeName;
  const Started host = os.StartProgram(hostExe, hostSwitch, kSwShowNormal);
  if (host) {
    Trace(os, TraceEvent("started")
                  .AddProcess("pid", host.pid)
                  .Add("switch", hostSwitch)
                  .Add("path", hostExe));
  } else {
    Trace(os, TraceEvent("start-failed").Add("error", host.error).Add("path", hostExe));
  }
}

// The processes of the windows to be closed, each once, opened for a waiter
// before the wait, so that an id cannot pass to another process meanwhile.
// False when none could be opened.
bool NoteOldServer(Platform& os, const ServerWindow& HostWindow,
                   const ServerWindow& ServiceWindow) {
  bool noted = false;
  ProcessId first = 0;
  for (const ServerWindow& window : {HostWindow, ServiceWindow}) {
    if (!IsClosable(window.handle) || window.process == 0 || window.process == first) continue;
    if (first == 0) first = window.process;
    noted = os.NoteServerProcess(window.process) || noted;
  }
  return noted;
}

// A real server keeps its port and its single-instance lock until its
// process has ended, which may be seconds after its windows are gone, and it
// may end its plugins, this process among them, as soon as they are gone. So
// a process that the server did not start, handed the old server's
// processes before the first close, starts the new server once they have
// ended. False when there is nothing to wait for or no waiter could start.
bool HandOverToWaiter(Platform& os, const ServerWindow& HostWindow,
                      const ServerWindow& ServiceWindow, bool noted,
                      const std::wstring& hostSwitch) {
  if (!IsClosable(HostWindow.handle) && !IsClosable(ServiceWindow.handle)) {
    Trace(os, TraceEvent("no-waiter").Add("reason", "no-window-to-close"));
    return false;
  }
  if (!noted) {
    Trace(os, TraceEvent("no-waiter").Add("reason", "server-process-not-opened"));
    return false;
  }
  const Started waiter = os.StartRestartWaiter(hostSwitch);
  if (!waiter) {
    Trace(os,
          TraceEvent("no-waiter").Add("reason", "waiter-not-started").Add("error", waiter.error));
    return false;
  }
  Trace(os, TraceEvent("waiter")
                .AddProcess("pid", waiter.pid)
                .Add("breakaway", waiter.outOfJob ? "yes" : "no"));
  return true;
}

}  // namespace

void StopSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow) {
  Trace(os, TraceEvent("stop")
                .AddProcess("main", HostWindow.process)
                .AddProcess("service", ServiceWindow.process));
  WriteAndWait(os, kStopMessage, kStopWaitSeconds);
  CloseHostWindows(os, HostWindow, ServiceWindow);
}

void RestartSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow) {
  Trace(os, TraceEvent("restart")
                .AddProcess("main", HostWindow.process)
                .AddProcess("service", ServiceWindow.process));
  const std::wstring hostExe = HostDir + kHostExeName;
  // Closing a server that cannot be started again would leave it down for good.
  switch (os.CheckProgram(hostExe)) {
    case ProgramFile::kMissing:
      Trace(os, TraceEvent("not-restarted").Add("reason", "missing").Add("path", hostExe));
      WriteResponse(os, kNotRestartedMessage);
      return;
    case ProgramFile::kNotAProgram:
      Trace(os, TraceEvent("not-restarted").Add("reason", "not-a-program").Add("path", hostExe));
      WriteResponse(os, kNotAProgramMessage);
      return;
    case ProgramFile::kProgram:
      break;
  }
  const std::wstring hostSwitch = IsClosable(ServiceWindow.handle) ? kServiceSwitch : kPlainSwitch;
  const bool noted = NoteOldServer(os, HostWindow, ServiceWindow);
  WriteAndWait(os, kRestartMessage, kRestartWaitSeconds);
  const bool handedOver = HandOverToWaiter(os, HostWindow, ServiceWindow, noted, hostSwitch);
  CloseHostWindows(os, HostWindow, ServiceWindow);
  if (handedOver) {
    os.TellWaiterClosesSent();
  } else {
    StartHost(os, hostSwitch);
  }
}

void RestartWaiter(Platform& os, const std::wstring& hostSwitch) {
  os.WaitForClosesSent();
  // Past the bound the server is started anyway, as a restart always was.
  for (const ServerEnd& end : os.WaitForOldServer(kHostExitWaitMs)) {
    Trace(os, TraceEvent(end.ended ? "old-server-ended" : "old-server-running")
                  .AddProcess("pid", end.pid)
                  .Add("after_ms", end.afterMs));
  }
  StartHost(os, hostSwitch);
}
