// Which windows are the server's. A title alone does not tell: File
// Explorer titles a folder window with the folder's name, a server captions
// its own message boxes with its name, and a second server from another
// folder has windows with the same two titles.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// A top-level window that may be the server's, with the process that owns it
// (0 when that cannot be read).
struct ServerWindow {
  WindowHandle handle = 0;
  ProcessId process = 0;
};

// The top-level windows titled exactly `title` that may be the server's (no
// folder window and no dialog that has an owner), in Z-order, each with its
// process. Looked up only as far as asked, and each step once: going on past
// a window makes Wine load its display driver, which no route that stops at
// the first window should pay for.
class ServerWindowList {
public:
  ServerWindowList(Platform& os, const char* title);  // looks up the first

  bool found() const { return first_ != 0; }  // any window at all
  // The i-th window with its process, looking further as needed; nullptr
  // past the last.
  const ServerWindow* At(std::size_t i);

private:
  Platform& os_;
  const char* title_;
  WindowHandle first_;                 // 0 for none
  std::vector<ServerWindow> windows_;  // those asked for so far
  bool complete_ = false;              // no window after the last in windows_
};

// The windows that Stop and Restart act on; a handle of 0 for none. own:
// they are of the server that runs the program beside this plugin.
struct HostWindows {
  ServerWindow main, service;
  bool own = false;
};

// Given the windows of each title and the ComparablePath of the server's
// program beside this plugin: where any of them is that server's, its own
// windows only, and no window for a title it lacks. Where none is, the first
// main window and a service window of the same server, or with no main
// window the first service window; a window whose server cannot be told is
// taken only where no window is known to be of that server. Each process is
// asked what it runs once at most.
HostWindows ChooseServerWindows(Platform& os, ServerWindowList& mains, ServerWindowList& services,
                                const std::wstring& ownProgram);

// Whether the process runs the program whose ComparablePath is `program`;
// false when it cannot be asked.
bool RunsProgram(Platform& os, ProcessId process, const std::wstring& program);

// The process of the first window with either title (as the lookup takes
// them: no folder window, no owned dialog) for which isServer holds; 0 for none.
ProcessId ServerWindowProcess(Platform& os, const std::function<bool(ProcessId)>& isServer);

// Whether a window with either title belongs to the process.
bool HasServerWindow(Platform& os, ProcessId process);
