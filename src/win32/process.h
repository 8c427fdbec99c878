// Starting a program the one safe way: the application name given in full,
// and a command line that quotes it.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "win32/handles.h"

struct StartOptions {
  const wchar_t* currentFolder = nullptr;  // nullptr: the caller's
  int showCommand = -1;                    // a SW_ value; -1 leaves it to the program
  // When set, the program's standard input, output and error, inherited.
  HANDLE standardHandles = nullptr;
  // Inheritable handles the program gets, and where Windows can (Vista and
  // later) no others this process holds, such as those its own starter gave it.
  std::span<const HANDLE> inheritedHandles = {};
  DWORD creationFlags = 0;  // more CreateProcessW flags, such as CREATE_SUSPENDED
};

// Starts app with `"app" arguments` as its command line, so that the
// program's argument text is exactly `arguments` and a blank in app's folder
// cannot make Windows run a shorter path. Does not wait. Empty on failure,
// with the error telling why.
ProcessHandles StartProcess(const std::wstring& app, std::wstring_view arguments,
                            const StartOptions& options = {});

// The full path of the program that process pid runs, as Windows names it;
// nothing when the process cannot be asked (gone, or access refused).
std::optional<std::wstring> ProgramOfProcess(DWORD pid);
