// What DLLs a program really loads, read from the running processes by a
// small debugger: every image the loader maps raises a debug event that names
// it, whether or not its DllMain ever runs. The programs that the watched
// program starts (a waiter, a new server, a web browser) are debugged too, so
// their loads are seen; at the end the watch lets go of them and they run on.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win32/handles.h"

struct LoadedDll {
  DWORD processId = 0;
  std::wstring process;  // the process's executable, a full path
  std::wstring path;     // the DLL as the loader names it, a full path
};

class DllWatch {
public:
  // Starts app as StartProcess does, under the watch.
  DllWatch(const std::wstring& app, const std::wstring& arguments);
  // Lets go of every process still running; ends none of them.
  ~DllWatch();
  DllWatch(const DllWatch&) = delete;
  DllWatch& operator=(const DllWatch&) = delete;

  bool started() const { return started_; }
  // The started program's exit code, once WaitForEnd has seen it end.
  DWORD exitCode() const { return exitCode_; }

  // Waits until no process whose executable has the file name `program`
  // (any case) runs any more, at most timeoutMs, then lets go of the rest.
  // Returns whether they all ended in time.
  bool WaitForEnd(const std::wstring& program, DWORD timeoutMs);
  // What every watched process loaded, in order; complete once WaitForEnd returned.
  const std::vector<LoadedDll>& loaded() const { return loaded_; }

private:
  static DWORD WINAPI Run(void* self);
  void Loop();

  std::wstring app_, commandLine_;
  UniqueHandle ready_, finish_, stop_, thread_;
  bool started_ = false;
  DWORD firstId_ = 0;
  DWORD exitCode_ = STILL_ACTIVE;
  std::wstring program_;  // set before finish_
  std::vector<LoadedDll> loaded_;
};

// The file name of a path, in lower case: "C:\x\UxTheme.dll" gives "uxtheme.dll".
std::wstring LowerFileName(const std::wstring& path);
