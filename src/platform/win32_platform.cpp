#include "platform/win32_platform.h"

#include <windows.h>

#include "win32/command_line.h"
#include "win32/end_process.h"
#include "win32/files.h"
#include "win32/process.h"
#include "win32/system_functions.h"
#include "win32/text.h"

namespace {

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(window)); }

}  // namespace

WindowHandle Win32Platform::FindWindowA(const char* title) {
  const auto fn = SYSTEM_FUNCTION(FindWindowA);
  if (!fn) return 0;
  return static_cast<WindowHandle>(reinterpret_cast<INT_PTR>(fn(nullptr, title)));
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
  return ToAnsi(text, bytes) && WriteFileBytes(path, bytes);
}

bool Win32Platform::IsFile(const std::wstring& path) { return ::IsFile(path); }

void Win32Platform::ShowMessageBox(const std::wstring& text, const std::wstring& caption,
                                   unsigned style) {
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), style);
}

bool Win32Platform::StartProgram(const std::wstring& exe, const std::wstring& arguments,
                                 int showCommand) {
  return static_cast<bool>(StartProcess(exe, arguments, {.showCommand = showCommand}));
}

void Win32Platform::PumpEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Platform::ShowAbout() {
  if (showAbout_) showAbout_();
}

void Win32Platform::EndProgram() { EndProcess(0); }
