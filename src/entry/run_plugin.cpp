#include "entry/run_plugin.h"

#include "folders/plugin_paths.h"
#include "host_control/sequences.h"
#include "host_control/server_service.h"
#include "host_control/server_windows.h"
#include "host_control/waiter.h"
#include "platform/host_interface.h"
#include "platform/platform.h"
#include "response/response.h"
#include "text/hand_over.h"
#include "text/path_text.h"
#include "trace/trace.h"

namespace {

constexpr wchar_t kAboutRequest[] = L"/About";
constexpr wchar_t kConfigRequest[] = L"/Config";
constexpr wchar_t kStopRequest[] = L"action=Stop";
constexpr wchar_t kRestartRequest[] = L"action=Restart";
constexpr wchar_t kConfigMessage[] = L"There is no need to config this plugin";

void SetFolders(Platform& os) {
  PluginDir = WithFinalBackslash(os.ProgramFolder());
  HostDir = PluginDir + kHostFromPlugin;
}

// Only Kestrin writes a hand-over, always whole; one that is not came from
// elsewhere, such as a variable inherited by mistake. The folders are set
// for this line only: the routes that write no page leave them unset.
void TraceRefusedHandOver(Platform& os, const char* why) {
  SetFolders(os);
  Trace<Event::kHandOverRefused>(os, why);
  PluginDir.clear();
  HostDir.clear();
}

// A window that no one can see, as in a service's window station, could
// never be closed: it would keep this process for good. There nothing is
// shown, and the trace says so; the folders are set for this line only.
bool CanShow(Platform& os, const char* route) {
  if (os.VisibleWindowStation() != false) return true;
  SetFolders(os);
  Trace<Event::kNotShown>(os, route, "no-visible-desktop");
  PluginDir.clear();
  HostDir.clear();
  return false;
}

// The hand-over's text, taken out of the environment so that nothing this
// process starts inherits it; nothing where there is none. The name it had
// before is taken out too, and always refused.
std::optional<std::wstring> TakeHandOverText(Platform& os, const char*& refused) {
  const Variable old = os.TakeVariable(kOldHandOverVariable);
  const Variable now = os.TakeVariable(kHandOverVariable);
  if (old.error != kErrorEnvironmentMissing) refused = "old-name";
  if (now.error == kErrorEnvironmentMissing) return std::nullopt;
  return now.text;
}

}  // namespace

void RunPlugin(Platform& os) {
  // Only a stop or a restart makes this process a waiter, through its
  // environment: the command line is web input and must never make it wait,
  // end or start anything.
  const char* refused = "";
  if (const std::optional<std::wstring> text = TakeHandOverText(os, refused); text && !*refused) {
    const HandOverRead read = ParseHandOver(*text);
    refused = read.refused;
    if (read) {
      SetFolders(os);
      refused = RunWaiter(os, *read.handOver);
      if (!*refused) {
        os.EndProgram();
        return;
      }
      PluginDir.clear();
      HostDir.clear();
    }
  }
  if (*refused) TraceRefusedHandOver(os, refused);

  ServerWindowList mains(os, kHostWindowTitle);
  ServerWindowList services(os, kServiceWindowTitle);
  if (!mains.found() && !services.found()) {
    if (CanShow(os, "host-absent")) os.ShowAbout();
    return;
  }

  const std::wstring RequestText = os.CommandArguments();
  if (RequestText == kAboutRequest) {
    if (CanShow(os, "about")) os.ShowAbout();
    return;
  }
  if (RequestText == kConfigRequest) {
    if (CanShow(os, "config")) os.ShowInformation(kConfigMessage, kAppTitle);
    return;
  }

  SetFolders(os);
  if (RequestText == kStopRequest || RequestText == kRestartRequest) {
    // With two servers running, each from its own folder, both have windows
    // with these titles: act on this plugin's own, the one that runs the
    // program a restart starts.
    const HostWindows chosen =
        ChooseServerWindows(os, mains, services, os.ComparablePath(HostDir + kHostExeName));
    const ServerWindow HostWindow = chosen.main;
    const ServerWindow ServiceWindow = chosen.service;
    // Only the own server is stopped through the service manager: a service
    // taken for it by its windows alone may be another's.
    const ProcessId server[] = {HostWindow.process, ServiceWindow.process};
    const std::optional<ActiveService> service =
        chosen.own ? FindServerService(os, server) : std::nullopt;
    if (RequestText == kStopRequest) {
      StopSequence(os, HostWindow, ServiceWindow, service);
    } else {
      RestartSequence(os, HostWindow, ServiceWindow, service);
    }
  } else {
    WritePanelPage(os);
  }
  os.EndProgram();
}
