#include "entry/run_plugin.h"

#include "host_control/sequences.h"
#include "platform/host_interface.h"
#include "platform/platform.h"
#include "platform/plugin_paths.h"
#include "response/response.h"

namespace {

constexpr wchar_t kAboutRequest[] = L"/About";
constexpr wchar_t kConfigRequest[] = L"/Config";
constexpr wchar_t kStopRequest[] = L"action=Stop";
constexpr wchar_t kRestartRequest[] = L"action=Restart";
constexpr wchar_t kConfigMessage[] = L"There is no need to config this plugin";

}  // namespace

void RunPlugin(Platform& os) {
  const WindowHandle HostWindow = os.FindWindowA(kHostWindowTitle);
  const WindowHandle ServiceWindow = os.FindWindowA(kServiceWindowTitle);
  if (HostWindow == 0 && ServiceWindow == 0) {
    os.ShowAbout();
    return;
  }

  const std::wstring RequestText = os.CommandArguments();
  if (RequestText == kAboutRequest) {
    os.ShowAbout();
    return;
  }
  if (RequestText == kConfigRequest) {
    os.ShowMessageBox(kConfigMessage, kAppTitle, kMbIconInformation);
    return;
  }

  PluginDir = os.ProgramFolder();
  if (!PluginDir.empty() && PluginDir.back() != L'\\') PluginDir += L'\\';
  HostDir = PluginDir + kHostFromPlugin;

  if (RequestText == kStopRequest) {
    StopSequence(os, HostWindow, ServiceWindow);
  } else if (RequestText == kRestartRequest) {
    RestartSequence(os, HostWindow, ServiceWindow);
  } else {
    WritePanelPage(os);
  }
  os.EndProgram();
}
