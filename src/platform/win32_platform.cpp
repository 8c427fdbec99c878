#include "platform/win32_platform.h"

#include <windows.h>

#include <cwchar>

#include "win32/command_line.h"
#include "win32/end_process.h"
#include "win32/files.h"
#include "win32/process.h"
#include "win32/system_functions.h"
#include "win32/text.h"

namespace {

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(window)); }

std::wstring Decimal(UINT_PTR value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % 10));
    value /= 10;
  } while (value);
  return digits;
}

}  // namespace

WindowHandle Win32Platform::FindWindowExA(WindowHandle after, const char* title) {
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

bool Win32Platform::SendCloseMessage(WindowHandle window) {
  const auto fn = SYSTEM_FUNCTION(SendMessageA);
  if (!fn) return false;
  fn(ToHwnd(window), WM_CLOSE, 0, 0);
  return true;
}

std::optional<std::uint32_t> Win32Platform::TimeGetTime() {
  const auto fn = SYSTEM_FUNCTION(timeGetTime);
  if (!fn) return std::nullopt;
  return fn();
}

void Win32Platform::BindClock() { SystemFunctionAddress(SystemFunction::timeGetTime); }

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

bool Win32Platform::WriteTextFile(const std::wstring& path, const std::wstring& text) {
  // Converted first, so a text that cannot be converted leaves the old file.
  std::string bytes;
  return ToAnsi(text, bytes) && ReplaceFileBytes(path, bytes);
}

ProgramFile Win32Platform::CheckProgram(const std::wstring& path) {
  if (!IsFile(path)) return ProgramFile::kMissing;
  // A half-copied update or a failed download keeps the name but not the
  // headers that Windows starts a program by.
  DWORD type = 0;
  if (!GetBinaryTypeW(path.c_str(), &type)) return ProgramFile::kNotAProgram;
  return type == SCS_32BIT_BINARY || type == SCS_64BIT_BINARY ? ProgramFile::kProgram
                                                              : ProgramFile::kNotAProgram;
}

void Win32Platform::ShowMessageBox(const std::wstring& text, const std::wstring& caption,
                                   unsigned style) {
  LoadWindowSystemLibraries();
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), style);
}

bool Win32Platform::StartProgram(const std::wstring& exe, const std::wstring& arguments,
                                 int showCommand) {
  return static_cast<bool>(StartProcess(exe, arguments, {.showCommand = showCommand}));
}

void Win32Platform::PumpEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Stop and restart own no window: only what another program posts gets here.
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool Win32Platform::NoteWindowProcess(WindowHandle window) {
  const auto owner = SYSTEM_FUNCTION(GetWindowThreadProcessId);
  DWORD id = 0;
  if (!owner || !owner(ToHwnd(window), &id) || id == 0) return false;
  for (std::size_t i = 0; i < notedCount_; ++i) {
    if (notedIds_[i] == id) return true;
  }
  if (notedCount_ == kMaxNoted) return false;
  // Enough to wait on it and nothing more; inheritable, for the waiter.
  UniqueHandle process(OpenProcess(SYNCHRONIZE, TRUE, id));
  if (!process) return false;
  notedIds_[notedCount_] = id;
  noted_[notedCount_++] = std::move(process);
  return true;
}

bool Win32Platform::StartRestartWaiter(const std::wstring& hostSwitch) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  closesSent_.reset(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  const UniqueHandle self(OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId()));
  if (!closesSent_ || !self || notedCount_ == 0) return false;
  // "<switch> <closes-sent event> <this process> <old server process>...",
  // the handles as the waiter inherits them.
  HANDLE handles[2 + kMaxNoted] = {closesSent_.get(), self.get()};
  std::size_t count = 2;
  for (std::size_t i = 0; i < notedCount_; ++i) handles[count++] = noted_[i].get();
  std::wstring handOver = hostSwitch;
  for (std::size_t i = 0; i < count; ++i) {
    handOver += L' ';
    handOver += Decimal(reinterpret_cast<UINT_PTR>(handles[i]));
  }
  if (!SetEnvironmentVariableW(kRestartWaiterVariable, handOver.c_str())) return false;
  // Out of the server's job, where it lets us: a server that closes a
  // kill-on-close job on its way out would end the waiter with it.
  StartOptions options{.inheritedHandles = {handles, count},
                       .creationFlags = CREATE_BREAKAWAY_FROM_JOB};
  ProcessHandles waiter = StartProcess(ModulePath(), L"", options);
  if (!waiter) {
    // A job that allows no breakaway. The server ends such runs by force,
    // so coverage never counts this.
    options.creationFlags = 0;
    waiter = StartProcess(ModulePath(), L"", options);
  }
  SetEnvironmentVariableW(kRestartWaiterVariable, nullptr);
  return static_cast<bool>(waiter);
}

void Win32Platform::TellWaiterClosesSent() {
  if (closesSent_) SetEvent(closesSent_.get());
}

std::optional<std::wstring> Win32Platform::TakeRestartHandOver() {
  wchar_t value[128];
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableW(kRestartWaiterVariable, value, 128);
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  SetEnvironmentVariableW(kRestartWaiterVariable, nullptr);
  // Anything but a switch and three to four handle numbers, one blank apart,
  // hands over nothing to start.
  if (length == 0 || length >= 128) return std::wstring();
  const wchar_t* blank = std::wcschr(value, L' ');
  if (!blank) return std::wstring();
  HANDLE handles[2 + kMaxNoted];
  std::size_t count = 0;
  const wchar_t* at = blank;
  while (*at == L' ' && count < 2 + kMaxNoted) {
    if (*++at < L'0' || *at > L'9') return std::wstring();  // wcstoul would skip blanks
    wchar_t* end = nullptr;
    const unsigned long number = std::wcstoul(at, &end, 10);
    if (*end && *end != L' ') return std::wstring();
    handles[count++] = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(number));
    at = end;
  }
  if (*at || count < 3) return std::wstring();
  closesSent_.reset(handles[0]);
  restart_.reset(handles[1]);
  for (std::size_t i = 2; i < count; ++i) noted_[notedCount_++].reset(handles[i]);
  return std::wstring(value, static_cast<std::size_t>(blank - value));
}

void Win32Platform::WaitForClosesSent() {
  const HANDLE either[] = {closesSent_.get(), restart_.get()};
  WaitForMultipleObjects(2, either, FALSE, INFINITE);
}

bool Win32Platform::WaitForNotedProcesses(unsigned long timeoutMs) {
  if (notedCount_ == 0) return true;
  HANDLE all[kMaxNoted];
  for (std::size_t i = 0; i < notedCount_; ++i) all[i] = noted_[i].get();
  const DWORD count = static_cast<DWORD>(notedCount_);
  return WaitForMultipleObjects(count, all, TRUE, timeoutMs) < WAIT_OBJECT_0 + count;
}

void Win32Platform::ShowAbout() {
  if (showAbout_) showAbout_();
}

void Win32Platform::EndProgram() { EndProcess(0); }
