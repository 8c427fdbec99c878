// The system functions bound by name at run time rather than imported: the
// ones not every route needs, so that a route loads no DLL it does not use,
// and the ones newer than the oldest Windows supported. Every DLL is loaded by
// full path from the system folder, never by bare name: the program's own
// folder is writable by the server's account, and a DLL planted there must
// never run.
//
// The list below is the one place that names them; tests/binary checks each
// against the Windows versions it must run on.
#pragma once

#include <windows.h>

// X(dll, function), dll without ".dll".
#define KESTRIN_SYSTEM_FUNCTIONS(X)              \
  X(kernel32, SetDefaultDllDirectories)          \
  X(kernel32, InitializeProcThreadAttributeList) \
  X(kernel32, UpdateProcThreadAttribute)         \
  X(kernel32, DeleteProcThreadAttributeList)     \
  X(kernel32, QueryFullProcessImageNameW)        \
  X(advapi32, OpenSCManagerW)                    \
  X(advapi32, OpenServiceW)                      \
  X(advapi32, CloseServiceHandle)                \
  X(advapi32, EnumServicesStatusExW)             \
  X(advapi32, QueryServiceStatusEx)              \
  X(advapi32, ControlService)                    \
  X(advapi32, StartServiceW)                     \
  X(psapi, GetModuleFileNameExW)                 \
  X(ntdll, NtQueryObject)                        \
  X(user32, FindWindowExA)                       \
  X(user32, GetClassNameA)                       \
  X(user32, GetWindow)                           \
  X(user32, GetWindowThreadProcessId)            \
  X(user32, SendMessageTimeoutA)                 \
  X(user32, IsWindow)                            \
  X(winmm, timeGetTime)                          \
  X(shell32, ShellExecuteA)                      \
  X(ole32, CoInitializeEx)                       \
  X(gdi32, CreateCompatibleDC)                   \
  X(gdi32, CreateFontIndirectW)                  \
  X(gdi32, DeleteDC)                             \
  X(gdi32, DeleteObject)                         \
  X(gdi32, GetDeviceCaps)                        \
  X(gdi32, GetTextExtentPoint32W)                \
  X(gdi32, GetTextMetricsW)                      \
  X(gdi32, SelectObject)                         \
  X(gdi32, SetBkColor)                           \
  X(gdi32, SetBkMode)                            \
  X(gdi32, SetTextColor)

enum class SystemFunction {
#define KESTRIN_SYSTEM_FUNCTION_ID(dll, name) name,
  KESTRIN_SYSTEM_FUNCTIONS(KESTRIN_SYSTEM_FUNCTION_ID)
#undef KESTRIN_SYSTEM_FUNCTION_ID
};

// The function's address, its DLL loaded from the system folder on first
// use; nullptr when the DLL or the function is missing. Safe from any thread.
void* SystemFunctionAddress(SystemFunction function);

// From now on the function reads as missing, as on a Windows that lacks it:
// for the tests of the paths taken without it.
void TreatSystemFunctionAsMissing(SystemFunction function);

// SYSTEM_FUNCTION(timeGetTime) is the bound timeGetTime, typed as the SDK
// declares it, or nullptr.
#define SYSTEM_FUNCTION(name) \
  reinterpret_cast<decltype(&::name)>(SystemFunctionAddress(SystemFunction::name))

// Loads a DLL by its full path in the system folder, with its own
// dependencies taken from there too. fileName is a bare file name such as
// L"winmm.dll"; anything with a folder in it is refused.
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// Loads, by full path from the system folder, the DLLs that the system's own
// window code loads by bare name past the search limit when a program first
// shows a window (alpha blending, COM), as Wine does: a later load by name
// then finds them already there instead of a copy beside the program. The
// theme engine, which it loads within the limit, is left to the limit. Call
// it before the first window or message box.
void LoadWindowSystemLibraries();

// Loads, by full path from the system folder, the DLL that the service
// functions reach the service control manager through (RPC), which Wine's
// advapi32 loads by bare name when one is first called. Call it before the
// first service function.
void LoadServiceSystemLibraries();

// Where Windows offers it (8 and later; 7 and Vista with KB2533623), limits
// every later DLL search of the process, the system's own included, to the
// system folder. Elsewhere it does nothing and returns false: the full paths
// above are enough for Kestrin's own loads.
bool LimitDllSearchToSystemFolder();
