#include "win32/win32_platform.h"

#include <windows.h>

#include <vector>

#include "text/command_line.h"
#include "text/hand_over.h"
#include "text/path_text.h"
#include "win32/end_process.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/path_mutex.h"
#include "win32/paths.h"
#include "win32/process.h"
#include "win32/system_functions.h"
#include "win32/text.h"

namespace {

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(window)); }

// A handle as the number the hand-over carries; handles fit 32 bits in a 32-bit process.
HeldHandle HandleNumber(HANDLE handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(handle));
}
HANDLE ToHandle(HeldHandle number) { return reinterpret_cast<HANDLE>(UINT_PTR{number}); }

// A service opened with these rights, and the manager it came from; or the
// error that opening either gave.
struct OpenedService {
  UniqueServiceHandle manager;
  UniqueServiceHandle service;
  DWORD error = ERROR_SUCCESS;
};

OpenedService OpenServiceFor(const std::wstring& name, DWORD access) {
  LoadServiceSystemLibraries();
  OpenedService opened;
  const auto openManager = SYSTEM_FUNCTION(OpenSCManagerW);
  const auto openService = SYSTEM_FUNCTION(OpenServiceW);
  if (!openManager || !openService) {
    opened.error = ERROR_PROC_NOT_FOUND;
    return opened;
  }
  opened.manager = UniqueServiceHandle(openManager(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (opened.manager)
    opened.service = UniqueServiceHandle(openService(opened.manager.get(), name.c_str(), access));
  if (!opened.service) opened.error = GetLastError();
  return opened;
}

std::int64_t Units(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

}  // namespace

WindowHandle Win32Platform::NextWindowTitled(WindowHandle after, const char* title) {
  const auto fn = SYSTEM_FUNCTION(FindWindowExA);
  if (!fn) return 0;
  return static_cast<WindowHandle>(
      reinterpret_cast<INT_PTR>(fn(nullptr, ToHwnd(after), nullptr, title)));
}

std::string Win32Platform::WindowClassName(WindowHandle window) {
  const auto fn = SYSTEM_FUNCTION(GetClassNameA);
  char name[256];  // the longest a class name can be
  const int length = fn ? fn(ToHwnd(window), name, sizeof name) : 0;
  return std::string(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

WindowHandle Win32Platform::WindowOwner(WindowHandle window) {
  const auto fn = SYSTEM_FUNCTION(GetWindow);
  if (!fn) return 0;
  return static_cast<WindowHandle>(reinterpret_cast<INT_PTR>(fn(ToHwnd(window), GW_OWNER)));
}

ProcessId Win32Platform::WindowProcess(WindowHandle window) {
  const auto fn = SYSTEM_FUNCTION(GetWindowThreadProcessId);
  DWORD id = 0;
  if (!fn || !fn(ToHwnd(window), &id)) return 0;
  return id;
}

CloseReply Win32Platform::AskToClose(WindowHandle window, std::uint32_t answerWaitMs) {
  const auto fn = SYSTEM_FUNCTION(SendMessageTimeoutA);
  if (!fn) return {false, ERROR_PROC_NOT_FOUND};
  DWORD_PTR result = 0;
  SetLastError(ERROR_SUCCESS);
  if (fn(ToHwnd(window), WM_CLOSE, 0, 0, SMTO_NORMAL, answerWaitMs, &result)) return {};
  const DWORD error = GetLastError();
  const auto exists = SYSTEM_FUNCTION(IsWindow);
  return {false, error, !exists || exists(ToHwnd(window))};
}

std::optional<std::uint32_t> Win32Platform::Ticks() {
  const auto fn = SYSTEM_FUNCTION(timeGetTime);
  if (!fn) return std::nullopt;
  return fn();
}

std::optional<std::wstring> Win32Platform::ProcessProgram(ProcessId process) {
  const std::optional<std::wstring> program = ProgramOfProcess(process);
  if (!program) return std::nullopt;
  return ::ComparablePath(*program);
}

std::wstring Win32Platform::ComparablePath(const std::wstring& path) {
  return ::ComparablePath(path);
}

std::optional<ProcessOrigin> Win32Platform::OriginOf(ProcessId process) {
  const std::optional<DWORD> parent = ParentOfProcess(process);
  if (!parent) return std::nullopt;
  return ProcessOrigin{*parent, ProcessStartTime(process)};
}

std::wstring Win32Platform::CommandArguments() { return ArgumentText(GetCommandLineW()); }

std::wstring Win32Platform::ProgramFolder() { return FolderOf(ModulePath()); }

std::optional<std::wstring> Win32Platform::LoadStringResource(int id) {
  const wchar_t* text = nullptr;
  // A zero buffer size hands back a pointer into the resource itself.
  const int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id),
                                 reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || !text) return std::nullopt;
  return std::wstring(text, static_cast<std::size_t>(length));
}

PageWrite Win32Platform::WriteTextFile(const std::wstring& path, const std::wstring& text) {
  // Converted first, so a text that cannot be converted leaves the old file.
  std::string bytes;
  if (!ToAnsi(text, bytes)) return {PageWrite::kNotWritten, GetLastError()};
  const FileReplace written = ReplaceFileBytes(path, bytes);
  switch (written.how) {
    case FileReplace::kReplaced:
      return {PageWrite::kReplaced, 0};
    case FileReplace::kWrittenInPlace:
      return {PageWrite::kWrittenInPlace, written.error};
    case FileReplace::kNotWritten:
      break;
  }
  return {PageWrite::kNotWritten, written.error};
}

ProgramFacts Win32Platform::ExamineProgram(const std::wstring& path) {
  ProgramFacts facts{IsFile(path), std::nullopt};
  DWORD type = 0;
  if (facts.isFile && GetBinaryTypeW(path.c_str(), &type)) facts.binaryType = type;
  return facts;
}

void Win32Platform::ShowInformation(const std::wstring& text, const std::wstring& caption) {
  LoadWindowSystemLibraries();
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONINFORMATION);
}

Started Win32Platform::StartServer(const std::wstring& exe, const std::wstring& hostSwitch) {
  ProcessHandles started = StartProcess(exe, hostSwitch, {.showCommand = SW_SHOWNORMAL});
  return {started.id, started.error, HandleNumber(started.process.release())};
}

Variable Win32Platform::TakeVariable(const wchar_t* name) {
  Variable variable;
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    variable.error = GetLastError();
  } else {
    variable.text.resize(size);
    const DWORD length = GetEnvironmentVariableW(name, variable.text.data(), size);
    variable.text.resize(length < size ? length : 0);
  }
  SetEnvironmentVariableW(name, nullptr);
  return variable;
}

void Win32Platform::PumpEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Stop and restart own no window: only what another program posts gets here.
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

ProcessId Win32Platform::CurrentProcess() { return GetCurrentProcessId(); }

LocalTime Win32Platform::Now() {
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  SYSTEMTIME t{};
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return {};
  // 100 ns steps; a zone's offset is whole minutes.
  const auto offset = static_cast<int>((Units(local) - Units(utc)) / 600000000);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, offset};
}

void Win32Platform::WithFileTurn(const std::wstring& path, std::uint32_t waitMs,
                                 const std::function<void()>& work) {
  const FileTurn turn(path, waitMs);
  work();
}

std::optional<std::uint64_t> Win32Platform::FileSize(const std::wstring& path) {
  return ::FileSize(path);
}

bool Win32Platform::MoveFileReplacing(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool Win32Platform::AppendToFile(const std::wstring& path, std::string_view bytes) {
  return static_cast<bool>(AppendFileBytes(path, bytes));
}

Opened Win32Platform::OpenInheritableProcess(ProcessId process, unsigned rights) {
  DWORD access = 0;
  if (rights & kWaitRight) access |= SYNCHRONIZE;
  if (rights & kQueryLimitedRight) access |= PROCESS_QUERY_LIMITED_INFORMATION;
  if (rights & kQueryRight) access |= PROCESS_QUERY_INFORMATION;
  if (rights & kEndRight) access |= PROCESS_TERMINATE;
  const HANDLE handle = OpenProcess(access, TRUE, process);
  if (!handle) return {0, GetLastError()};
  return {HandleNumber(handle)};
}

Opened Win32Platform::MakeInheritableEvent() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  if (!event) return {0, GetLastError()};
  return {HandleNumber(event)};
}

std::optional<bool> Win32Platform::InJob() {
  BOOL inJob = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &inJob)) return std::nullopt;
  return inJob != FALSE;
}

Started Win32Platform::StartWaiter(const wchar_t* name, const std::wstring& value,
                                   std::span<const HeldHandle> inherited, bool leaveJob) {
  std::vector<HANDLE> handles;
  for (const HeldHandle handle : inherited) handles.push_back(ToHandle(handle));
  if (!SetEnvironmentVariableW(name, value.c_str())) return {0, GetLastError()};
  const StartOptions options{.inheritedHandles = handles,
                             .creationFlags = leaveJob ? DWORD{CREATE_BREAKAWAY_FROM_JOB} : 0};
  const ProcessHandles waiter = StartProcess(ModulePath(), L"", options);
  SetEnvironmentVariableW(name, nullptr);
  return {waiter.id, waiter.error};
}

void Win32Platform::SignalEvent(HeldHandle event) { SetEvent(ToHandle(event)); }

HeldObject Win32Platform::DescribeHeld(HeldHandle handle) {
  HeldObject held;
  held.kind = HandleKind(ToHandle(handle));
  held.pid = GetProcessId(ToHandle(handle));
  if (held.pid) held.program = ProcessProgram(held.pid);
  return held;
}

Waited Win32Platform::WaitForAny(std::span<const HeldHandle> handles, std::uint32_t timeoutMs) {
  if (handles.empty()) {
    Sleep(timeoutMs);
    return {Waited::kTimedOut, 0, {}};
  }
  HANDLE list[MAXIMUM_WAIT_OBJECTS] = {};
  DWORD count = 0;
  for (const HeldHandle handle : handles) {
    if (count < MAXIMUM_WAIT_OBJECTS) list[count++] = ToHandle(handle);
  }
  const DWORD got = WaitForMultipleObjects(count, list, FALSE, timeoutMs);
  if (got == WAIT_TIMEOUT) return {Waited::kTimedOut, 0, {}};
  if (got >= WAIT_OBJECT_0 + count) return {Waited::kFailed, 0, {}};
  Waited waited{Waited::kSignalled, got - WAIT_OBJECT_0, {}};
  DWORD code = 0;
  if (GetExitCodeProcess(list[waited.index], &code)) waited.exitCode = code;
  return waited;
}

std::uint32_t Win32Platform::EndHeldProcess(HeldHandle process, std::uint32_t exitCode) {
  return TerminateProcess(ToHandle(process), exitCode) ? 0 : GetLastError();
}

void Win32Platform::LetGo(HeldHandle handle) {
  if (handle) CloseHandle(ToHandle(handle));
}

std::optional<std::vector<ActiveService>> Win32Platform::ActiveServices() {
  LoadServiceSystemLibraries();
  const auto openManager = SYSTEM_FUNCTION(OpenSCManagerW);
  const auto enumerate = SYSTEM_FUNCTION(EnumServicesStatusExW);
  if (!openManager || !enumerate) return std::nullopt;
  const UniqueServiceHandle manager(openManager(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return std::nullopt;
  std::vector<ActiveService> services;
  std::vector<std::uint64_t> buffer;  // aligned for the entries
  DWORD resume = 0;
  // Each call lists what fits and says how much more there is; a machine
  // adds services while it is asked, so the rounds are bounded.
  for (int round = 0; round < 64; ++round) {
    DWORD needed = 0, count = 0;
    const auto size = static_cast<DWORD>(buffer.size()) * DWORD{sizeof buffer[0]};
    const BOOL done =
        enumerate(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE,
                  reinterpret_cast<LPBYTE>(buffer.data()), size, &needed, &count, &resume, nullptr);
    if (!done && GetLastError() != ERROR_MORE_DATA) return std::nullopt;
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      services.push_back({entries[i].lpServiceName, entries[i].ServiceStatusProcess.dwProcessId});
    if (done) return services;
    buffer.assign(needed / sizeof buffer[0] + 1, 0);
  }
  return std::nullopt;
}

ServiceStatus Win32Platform::QueryService(const std::wstring& name, unsigned rights) {
  DWORD access = SERVICE_QUERY_STATUS;
  if (rights & kServiceStopRight) access |= SERVICE_STOP;
  if (rights & kServiceStartRight) access |= SERVICE_START;
  const OpenedService opened = OpenServiceFor(name, access);
  if (!opened.service) return {opened.error};
  const auto query = SYSTEM_FUNCTION(QueryServiceStatusEx);
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!query) return {ERROR_PROC_NOT_FOUND};
  if (!query(opened.service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
             sizeof status, &needed))
    return {GetLastError()};
  return {0, status.dwCurrentState, status.dwControlsAccepted, status.dwProcessId};
}

std::uint32_t Win32Platform::AskService(const std::wstring& name, ServiceRight ask) {
  const bool stop = ask == kServiceStopRight;
  const OpenedService opened = OpenServiceFor(name, stop ? SERVICE_STOP : SERVICE_START);
  if (!opened.service) return opened.error;
  if (stop) {
    const auto control = SYSTEM_FUNCTION(ControlService);
    SERVICE_STATUS status{};
    if (!control) return ERROR_PROC_NOT_FOUND;
    return control(opened.service.get(), SERVICE_CONTROL_STOP, &status) ? 0 : GetLastError();
  }
  const auto start = SYSTEM_FUNCTION(StartServiceW);
  if (!start) return ERROR_PROC_NOT_FOUND;
  return start(opened.service.get(), 0, nullptr) ? 0 : GetLastError();
}

std::optional<bool> Win32Platform::VisibleWindowStation() {
  const HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return std::nullopt;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void Win32Platform::ShowAbout() {
  if (showAbout_) showAbout_();
}

void Win32Platform::EndProgram() { EndProcess(0); }
