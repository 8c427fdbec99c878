#include "entry/run_plugin.h"

#include <algorithm>
#include <string_view>

#include "host_control/sequences.h"
#include "platform/hand_over.h"
#include "platform/host_interface.h"
#include "platform/platform.h"
#include "platform/plugin_paths.h"
#include "response/response.h"
#include "win32/path_text.h"

namespace {

constexpr wchar_t kAboutRequest[] = L"/About";
constexpr wchar_t kConfigRequest[] = L"/Config";
constexpr wchar_t kStopRequest[] = L"action=Stop";
constexpr wchar_t kRestartRequest[] = L"action=Restart";
constexpr wchar_t kConfigMessage[] = L"There is no need to config this plugin";

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Window class names compare without regard to case.
bool SameClass(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// File Explorer titles a folder window with the folder's name, so a user who
// has the server's folder open has a window titled like the server's. And a
// server's own message boxes and dialogs bear its name and are owned by its
// main window; a dialog with no owner may be a small server itself.
bool IsNeverTheServer(Platform& os, WindowHandle window) {
  const std::string name = os.WindowClassName(window);
  if (SameClass(name, "CabinetWClass") || SameClass(name, "ExploreWClass")) return true;
  return name == "#32770" && os.WindowOwner(window) != 0;
}

void SetFolders(Platform& os) {
  PluginDir = WithFinalBackslash(os.ProgramFolder());
  HostDir = PluginDir + kHostFromPlugin;
}

// Whether the window's process runs the program of that comparable path; no
// when it cannot be asked.
bool RunsProgram(Platform& os, WindowHandle window, const std::wstring& program) {
  const ProcessId pid = os.WindowProcess(window);
  if (pid == 0) return false;
  const std::optional<std::wstring> path = os.ProcessProgram(pid);
  return path && os.ComparablePath(*path) == program;
}

}  // namespace

WindowHandle FindHostWindow(Platform& os, const char* title, const std::wstring* program) {
  WindowHandle first = 0;
  WindowHandle window = 0;
  while ((window = os.FindWindowExA(window, title)) != 0) {
    if (IsNeverTheServer(os, window)) continue;
    if (!program) return window;
    if (first == 0) first = window;
    if (RunsProgram(os, window, *program)) return window;
  }
  return first;
}

void RunPlugin(Platform& os) {
  // Only a restart makes this process a waiter, through its environment: the
  // command line is web input and must never make it wait or start anything.
  if (const std::optional<std::wstring> handOverText = os.TakeRestartHandOver()) {
    SetFolders(os);
    if (const std::optional<HandOver> handOver = ParseHandOver(*handOverText)) {
      os.AdoptHandOver(*handOver);
      RestartWaiter(os, handOver->hostSwitch);
    }
    os.EndProgram();
    return;
  }

  WindowHandle HostWindow = FindHostWindow(os, kHostWindowTitle);
  WindowHandle ServiceWindow = FindHostWindow(os, kServiceWindowTitle);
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

  SetFolders(os);
  if (RequestText == kStopRequest || RequestText == kRestartRequest) {
    // With two servers running, each from its own folder, both have windows
    // with these titles: act on this plugin's own, the one that runs the
    // program a restart starts, where it is among them.
    const std::wstring ownServer = os.ComparablePath(HostDir + kHostExeName);
    HostWindow = FindHostWindow(os, kHostWindowTitle, &ownServer);
    ServiceWindow = FindHostWindow(os, kServiceWindowTitle, &ownServer);
  }
  if (RequestText == kStopRequest) {
    StopSequence(os, HostWindow, ServiceWindow);
  } else if (RequestText == kRestartRequest) {
    RestartSequence(os, HostWindow, ServiceWindow);
  } else {
    WritePanelPage(os);
  }
  os.EndProgram();
}
