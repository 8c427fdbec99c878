// Starting a program the one safe way: the application name given in full,
// and a command line that quotes it.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The processes that run now, as Windows lists them: id, parent's id, file
// name; empty when the list cannot be had.
std::vector<PROCESSENTRY32W> RunningProcesses();
// The process that started pid, as Windows lists it; nothing when pid is not
// running or the list cannot be had.
std::optional<DWORD> ParentOfProcess(DWORD pid);
// When the process started, in 100 ns steps since 1601; nothing when it
// cannot be asked.
std::optional<std::uint64_t> ProcessStartTime(HANDLE process);
std::optional<std::uint64_t> ProcessStartTime(DWORD pid);
// The kind of kernel object a handle is, as Windows names it ("Process",
// "Event"); empty when that cannot be read.
std::wstring HandleKind(HANDLE handle);
