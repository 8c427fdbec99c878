#include "host_control/sequences.h"

#include "host_control/wait.h"
#include "platform/host_interface.h"
#include "platform/plugin_paths.h"
#include "response/response.h"

namespace {

// The page is written first so the host can deliver it before it is closed.
// The clock is bound before the write, so the wait starts as the page lands.
void WriteAndWait(Platform& os, const std::wstring& message, float seconds) {
  os.BindClock();
  WriteResponse(os, message);
  WaitSeconds(os, seconds);
}

void CloseHostWindows(Platform& os, WindowHandle HostWindow, WindowHandle ServiceWindow) {
  if (IsClosable(HostWindow)) os.SendCloseMessage(HostWindow);
  if (IsClosable(ServiceWindow)) os.SendCloseMessage(ServiceWindow);
}

// A real server keeps its port and its single-instance lock until its
// process has ended, which may be seconds after its windows are gone, and it
// may end its plugins, this process among them, as soon as they are gone. So
// a process that the server did not start, handed the old server's
// processes before the first close, starts the new server once they have
// ended. False when there is nothing to wait for or no waiter could start.
bool HandOverToWaiter(Platform& os, WindowHandle HostWindow, WindowHandle ServiceWindow,
                      const std::wstring& hostSwitch) {
  bool noted = false;
  if (IsClosable(HostWindow)) noted = os.NoteWindowProcess(HostWindow) || noted;
  if (IsClosable(ServiceWindow)) noted = os.NoteWindowProcess(ServiceWindow) || noted;
  return noted && os.StartRestartWaiter(hostSwitch);
}

}  // namespace

void StopSequence(Platform& os, WindowHandle HostWindow, WindowHandle ServiceWindow) {
  WriteAndWait(os, kStopMessage, kStopWaitSeconds);
  CloseHostWindows(os, HostWindow, ServiceWindow);
}

void RestartSequence(Platform& os, WindowHandle HostWindow, WindowHandle ServiceWindow) {
  const std::wstring hostExe = HostDir + kHostExeName;
  // Closing a server that cannot be started again would leave it down for good.
  switch (os.CheckProgram(hostExe)) {
    case ProgramFile::kMissing:
      WriteResponse(os, kNotRestartedMessage);
      return;
    case ProgramFile::kNotAProgram:
      WriteResponse(os, kNotAProgramMessage);
      return;
    case ProgramFile::kProgram:
      break;
  }
  const std::wstring hostSwitch = IsClosable(ServiceWindow) ? kServiceSwitch : kPlainSwitch;
  WriteAndWait(os, kRestartMessage, kRestartWaitSeconds);
  const bool handedOver = HandOverToWaiter(os, HostWindow, ServiceWindow, hostSwitch);
  CloseHostWindows(os, HostWindow, ServiceWindow);
  if (handedOver) {
    os.TellWaiterClosesSent();
  } else {
    os.StartProgram(hostExe, hostSwitch, kSwShowNormal);
  }
}

void RestartWaiter(Platform& os, const std::wstring& hostSwitch) {
  if (hostSwitch != kServiceSwitch && hostSwitch != kPlainSwitch) return;
  os.WaitForClosesSent();
  // Past the bound the server is started anyway, as a restart always was.
  os.WaitForNotedProcesses(kHostExitWaitMs);
  os.StartProgram(HostDir + kHostExeName, hostSwitch, kSwShowNormal);
}
