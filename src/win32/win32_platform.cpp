#include "win32/win32_platform.h"

#include <windows.h>

#include <vector>

#include "text/command_line.h"
#include "text/path_text.h"
#include "win32/end_process.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/path_mutex.h"
#include "win32/paths.h"
#include "win32/process.h"
#include "win32/system_functions.h"
#include "win32/text.h"

namespace {

// A trace line waits this long at most for a writer before it: a stop or a
// restart must not wait on its own record.
constexpr DWORD kTraceTurnWaitMs = 1000;

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(window)); }

// A handle as the number the hand-over carries; handles fit 32 bits in a 32-bit process.
HeldHandle HandleNumber(HANDLE handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(handle));
}
HANDLE ToHandle(HeldHandle number) { return reinterpret_cast<HANDLE>(UINT_PTR{number}); }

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

CloseResult Win32Platform::AskToClose(WindowHandle window, std::uint32_t answerWaitMs) {
  const auto fn = SYSTEM_FUNCTION(SendMessageTimeoutA);
  if (!fn) return {CloseResult::kNotSent, ERROR_PROC_NOT_FOUND};
  DWORD_PTR result = 0;
  SetLastError(ERROR_SUCCESS);
  if (fn(ToHwnd(window), WM_CLOSE, 0, 0, SMTO_NORMAL, answerWaitMs, &result))
    return {CloseResult::kAnswered};
  const DWORD error = GetLastError();
  if (error == ERROR_TIMEOUT) return {CloseResult::kNotAnswered};
  if (error == ERROR_INVALID_WINDOW_HANDLE) return {CloseResult::kGone};
  // A window whose thread ended while it handled the request went as asked.
  const auto exists = SYSTEM_FUNCTION(IsWindow);
  if (exists && !exists(ToHwnd(window))) return {CloseResult::kAnswered};
  return {CloseResult::kNotSent, error};
}

std::optional<std::uint32_t> Win32Platform::Ticks() {
  const auto fn = SYSTEM_FUNCTION(timeGetTime);
  if (!fn) return std::nullopt;
  return fn();
}

void Win32Platform::LoadClock() { SystemFunctionAddress(SystemFunction::timeGetTime); }

std::optional<std::wstring> Win32Platform::ProcessProgram(ProcessId process) {
  return ProgramOfProcess(process);
}

std::wstring Win32Platform::ComparablePath(const std::wstring& path) {
  return ::ComparablePath(path);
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

ProgramFile Win32Platform::CheckProgram(const std::wstring& path) {
  if (!IsFile(path)) return ProgramFile::kMissing;
  // A failed download or an empty file keeps the name but not the headers
  // that Windows starts a program by. Only the headers are read: a file cut
  // short after them passes.
  DWORD type = 0;
  if (!GetBinaryTypeW(path.c_str(), &type)) return ProgramFile::kNotAProgram;
  return type == SCS_32BIT_BINARY || type == SCS_64BIT_BINARY ? ProgramFile::kProgram
                                                              : ProgramFile::kNotAProgram;
}

void Win32Platform::ShowInformation(const std::wstring& text, const std::wstring& caption) {
  LoadWindowSystemLibraries();
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONINFORMATION);
}

Started Win32Platform::StartServer(const std::wstring& exe, const std::wstring& hostSwitch) {
  ProcessHandles started = StartProcess(exe, hostSwitch, {.showCommand = SW_SHOWNORMAL});
  return {started.id, started.error, HandleNumber(started.process.release())};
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

void Win32Platform::WithFileTurn(const std::wstring& path, const std::function<void()>& work) {
  const FileTurn turn(path, kTraceTurnWaitMs);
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

std::optional<HeldHandle> Win32Platform::OpenServerProcess(ProcessId id) {
  // The right to end it where Windows grants it, else, as for another user's
  // server, to wait on it alone; and to read its id, with the limited query
  // where Windows has it (Vista and later), else the fuller one.
  static constexpr DWORD kAccess[] = {
      SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
      SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE,
      SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, SYNCHRONIZE};
  for (const DWORD access : kAccess) {
    if (const HANDLE process = OpenProcess(access, TRUE, id)) return HandleNumber(process);
  }
  return std::nullopt;
}

WaiterLinks Win32Platform::OpenWaiterLinks() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueHandle closesSent(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  if (!closesSent) return {0, 0, GetLastError()};
  UniqueHandle request(OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId()));
  if (!request) return {0, 0, GetLastError()};
  return {HandleNumber(closesSent.release()), HandleNumber(request.release())};
}

std::optional<bool> Win32Platform::InJob() {
  BOOL inJob = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &inJob)) return std::nullopt;
  return inJob != FALSE;
}

Started Win32Platform::StartWaiter(const std::wstring& handOver,
                                   std::span<const HeldHandle> inherited, bool leaveJob) {
  std::vector<HANDLE> handles;
  for (const HeldHandle handle : inherited) handles.push_back(ToHandle(handle));
  if (!SetEnvironmentVariableW(kRestartWaiterVariable, handOver.c_str()))
    return {0, GetLastError()};
  const StartOptions options{.inheritedHandles = handles,
                             .creationFlags = leaveJob ? DWORD{CREATE_BREAKAWAY_FROM_JOB} : 0};
  const ProcessHandles waiter = StartProcess(ModulePath(), L"", options);
  SetEnvironmentVariableW(kRestartWaiterVariable, nullptr);
  return {waiter.id, waiter.error};
}

void Win32Platform::SignalEvent(HeldHandle event) { SetEvent(ToHandle(event)); }

std::optional<std::wstring> Win32Platform::TakeRestartHandOver() {
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(kRestartWaiterVariable, nullptr, 0);
  if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length =
      size ? GetEnvironmentVariableW(kRestartWaiterVariable, value.data(), size) : 0;
  value.resize(length < size ? length : 0);
  SetEnvironmentVariableW(kRestartWaiterVariable, nullptr);
  return value;
}

ProcessId Win32Platform::HeldProcessId(HeldHandle process) {
  return GetProcessId(ToHandle(process));
}

Waited Win32Platform::WaitForAny(std::span<const HeldHandle> handles, std::uint32_t timeoutMs) {
  HANDLE list[MAXIMUM_WAIT_OBJECTS] = {};
  DWORD count = 0;
  for (const HeldHandle handle : handles) {
    if (count < MAXIMUM_WAIT_OBJECTS) list[count++] = ToHandle(handle);
  }
  const DWORD got = WaitForMultipleObjects(count, list, FALSE, timeoutMs);
  if (got < WAIT_OBJECT_0 + count) return {Waited::kSignalled, got - WAIT_OBJECT_0};
  if (got == WAIT_TIMEOUT) return {Waited::kTimedOut};
  const DWORD error = got == WAIT_FAILED ? GetLastError() : got;
  Sleep(timeoutMs);
  return {Waited::kFailed, 0, error};
}

std::optional<std::uint32_t> Win32Platform::WaitForExit(HeldHandle process,
                                                        std::uint32_t timeoutMs) {
  const DWORD waited = WaitForSingleObject(ToHandle(process), timeoutMs);
  DWORD code = 0;
  if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(ToHandle(process), &code)) return code;
  // Never sooner than asked: a caller that looks between waits must not spin.
  if (waited != WAIT_TIMEOUT) Sleep(timeoutMs);
  return std::nullopt;
}

std::uint32_t Win32Platform::EndHeldProcess(HeldHandle process) {
  // As Task Manager's End task leaves it.
  return TerminateProcess(ToHandle(process), 1) ? 0 : GetLastError();
}

void Win32Platform::LetGo(HeldHandle handle) {
  if (handle) CloseHandle(ToHandle(handle));
}

void Win32Platform::ShowAbout() {
  if (showAbout_) showAbout_();
}

void Win32Platform::EndProgram() { EndProcess(0); }
