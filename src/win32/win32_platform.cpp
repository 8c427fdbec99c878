#include "win32/win32_platform.h"

#include <windows.h>

#include "text/command_line.h"
#include "text/path_text.h"
#include "win32/clock.h"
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
std::uint32_t HandleNumber(HANDLE handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(handle));
}
HANDLE ToHandle(std::uint32_t number) { return reinterpret_cast<HANDLE>(UINT_PTR{number}); }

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

bool Win32Platform::AskToClose(WindowHandle window) {
  const auto fn = SYSTEM_FUNCTION(SendMessageA);
  if (!fn) return false;
  fn(ToHwnd(window), WM_CLOSE, 0, 0);
  return true;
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
  started_ = std::move(started.process);
  return {started.id, started.error};
}

std::optional<std::uint32_t> Win32Platform::WaitForServerExit(std::uint32_t timeoutMs) {
  const DWORD waited = started_ ? WaitForSingleObject(started_.get(), timeoutMs) : WAIT_FAILED;
  DWORD code = 0;
  if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(started_.get(), &code)) return code;
  // Never sooner than asked: a caller that looks between waits must not spin.
  if (waited != WAIT_TIMEOUT) Sleep(timeoutMs);
  return std::nullopt;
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

std::optional<std::uint32_t> Win32Platform::NoteServerProcess(ProcessId id) {
  if (notedCount_ == kMaxServerProcesses) return std::nullopt;
  // Enough to wait on it and for the waiter to read its id, nothing more;
  // inheritable, for the waiter. Windows XP has no such limited reading, and
  // there the id stays unknown.
  UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, id));
  if (!process) process.reset(OpenProcess(SYNCHRONIZE, TRUE, id));
  if (!process) return std::nullopt;
  notedIds_[notedCount_] = id;
  noted_[notedCount_++] = std::move(process);
  return HandleNumber(noted_[notedCount_ - 1].get());
}

WaiterLinks Win32Platform::OpenWaiterLinks() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  closesSent_.reset(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  restart_.reset(OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId()));
  if (!closesSent_ || !restart_) return {0, 0, GetLastError()};
  return {HandleNumber(closesSent_.get()), HandleNumber(restart_.get())};
}

bool Win32Platform::InJob() {
  BOOL inJob = TRUE;
  return !IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) || inJob;
}

Started Win32Platform::StartRestartWaiter(const std::wstring& handOver, bool leaveJob) {
  HANDLE handles[2 + kMaxServerProcesses] = {closesSent_.get(), restart_.get()};
  std::size_t count = 2;
  for (std::size_t i = 0; i < notedCount_; ++i) handles[count++] = noted_[i].get();
  if (!SetEnvironmentVariableW(kRestartWaiterVariable, handOver.c_str()))
    return {0, GetLastError()};
  const StartOptions options{.inheritedHandles = {handles, count},
                             .creationFlags = leaveJob ? DWORD{CREATE_BREAKAWAY_FROM_JOB} : 0};
  const ProcessHandles waiter = StartProcess(ModulePath(), L"", options);
  SetEnvironmentVariableW(kRestartWaiterVariable, nullptr);
  return {waiter.id, waiter.error};
}

void Win32Platform::TellWaiterClosesSent() {
  if (closesSent_) SetEvent(closesSent_.get());
}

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

void Win32Platform::AdoptHandOver(const WaiterLinks& links,
                                  std::span<const std::uint32_t> servers) {
  closesSent_.reset(ToHandle(links.closesSent));
  restart_.reset(ToHandle(links.restart));
  for (std::size_t i = 0; i < servers.size() && i < kMaxServerProcesses; ++i) {
    noted_[i].reset(ToHandle(servers[i]));
    notedIds_[i] = GetProcessId(noted_[i].get());
    notedCount_ = i + 1;
  }
}

void Win32Platform::WaitForClosesSent() {
  const HANDLE either[] = {closesSent_.get(), restart_.get()};
  WaitForMultipleObjects(2, either, FALSE, INFINITE);
}

std::vector<ServerEnd> Win32Platform::WaitForOldServer(unsigned long timeoutMs) {
  std::vector<ServerEnd> ends;
  HANDLE running[kMaxServerProcesses];
  std::size_t endOf[kMaxServerProcesses];  // running[i] is ends[endOf[i]]
  for (std::size_t i = 0; i < notedCount_; ++i) {
    running[i] = noted_[i].get();
    endOf[i] = i;
    ends.push_back({notedIds_[i]});
  }
  const double start = SteadyMs();
  const auto elapsedMs = [&] { return static_cast<unsigned long>(SteadyMs() - start); };
  auto count = static_cast<DWORD>(notedCount_);
  while (count > 0) {
    const unsigned long elapsed = elapsedMs();
    const DWORD got = WaitForMultipleObjects(count, running, FALSE,
                                             elapsed < timeoutMs ? timeoutMs - elapsed : 0);
    if (got >= WAIT_OBJECT_0 + count) break;  // the bound, or handles that are no processes
    const DWORD i = got - WAIT_OBJECT_0;
    ends[endOf[i]].ended = true;
    ends[endOf[i]].afterMs = elapsedMs();
    --count;
    running[i] = running[count];
    endOf[i] = endOf[count];
  }
  for (ServerEnd& end : ends) {
    if (!end.ended) end.afterMs = elapsedMs();
  }
  // From here on the waiter holds nothing of the old server, nor of the restart.
  for (std::size_t i = 0; i < notedCount_; ++i) noted_[i].reset();
  notedCount_ = 0;
  closesSent_.reset();
  restart_.reset();
  return ends;
}

void Win32Platform::ShowAbout() {
  if (showAbout_) showAbout_();
}

void Win32Platform::EndProgram() { EndProcess(0); }
