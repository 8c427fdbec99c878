#include "host_control/sequences.h"

#include "entry/module1.h"
#include "host_control/wait.h"
#include "platform/host_interface.h"
#include "response/response.h"

namespace {

// The page is written first so the host can deliver it before it is closed.
void WriteWaitAndClose(Platform& os, const std::wstring& message, float seconds,
                       WindowHandle HostWindow, WindowHandle ServiceWindow) {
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
  WriteWaitAndClose(os, kRestartMessage, kRestartWaitSeconds, HostWindow, ServiceWindow);
  const wchar_t* const hostSwitch = IsClosable(ServiceWindow) ? kServiceSwitch : kPlainSwitch;
  os.StartProgram(HostDir + kHostExeName, hostSwitch, kSwShowNormal);
}
