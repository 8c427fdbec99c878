#include "host_control/sequences.h"

#include "host_control/wait.h"
#include "platform/host_interface.h"
#include "platform/plugin_paths.h"
#include "response/response.h"

namespace {

// The page is written first so the host can deliver it before it is closed.
// The clock is bound before the write, so the wait starts as the page lands.
void WriteWaitAndClose(Platform& os, const std::wstring& message, float seconds,
                       WindowHandle HostWindow, WindowHandle ServiceWindow) {
  os.BindClock();
  WriteResponse(os, message);
  WaitSeconds(os, seconds);
  if (IsClosable(HostWindow)) os.SendCloseMessage(HostWindow);
  if (IsClosable(ServiceWindow)) os.SendCloseMessage(ServiceWindow);
}

}  // namespace

void StopSequence(Platform& os, WindowHandle HostWindow, WindowHandle ServiceWindow) {
  WriteWaitAndClose(os, kStopMessage, kStopWaitSeconds, HostWindow, ServiceWindow);
}

void RestartSequence(Platform& os, WindowHandle HostWindow, WindowHandle ServiceWindow) {
  const std::wstring hostExe = HostDir + kHostExeName;
  // Closing a server that cannot be started again would leave it down for good.
  if (!os.IsFile(hostExe)) {
    WriteResponse(os, kNotRestartedMessage);
    return;
  }
  WriteWaitAndClose(os, kRestartMessage, kRestartWaitSeconds, HostWindow, ServiceWindow);
  const wchar_t* const hostSwitch = IsClosable(ServiceWindow) ? kServiceSwitch : kPlainSwitch;
  os.StartProgram(hostExe, hostSwitch, kSwShowNormal);
}
