#include "platform/win32_platform.h"

#include <windows.h>

#include "about/form_about.h"
#include "platform/command_line.h"
#include "platform/win32_util.h"

namespace {

using FindWindowAFn = HWND(WINAPI*)(LPCSTR, LPCSTR);
using SendMessageAFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using TimeGetTimeFn = DWORD(WINAPI*)();

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(window)); }

}  // namespace

bool ToAnsi(const std::wstring& text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  out.resize(static_cast<std::size_t>(needed));
  return WideCharToMultiByte(CP_ACP, 0, text.data(), size, out.data(), needed, nullptr, nullptr) ==
         needed;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), size);
    if (n == 0) return std::wstring();
    if (n < size) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

WindowHandle Win32Platform::FindWindowA(const char* title) {
  static const auto fn = BindSystemFunction<FindWindowAFn>(L"user32.dll", "FindWindowA");
  if (!fn) return 0;
  return static_cast<WindowHandle>(reinterpret_cast<INT_PTR>(fn(nullptr, title)));
}

bool Win32Platform::SendCloseMessage(WindowHandle window) {
  static const auto fn = BindSystemFunction<SendMessageAFn>(L"user32.dll", "SendMessageA");
  if (!fn) return false;
  fn(ToHwnd(window), WM_CLOSE, 0, 0);
  return true;
}

std::optional<std::uint32_t> Win32Platform::TimeGetTime() {
  static const auto fn = BindSystemFunction<TimeGetTimeFn>(L"winmm.dll", "timeGetTime");
  if (!fn) return std::nullopt;
  return fn();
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

bool Win32Platform::WriteTextFile(const std::wstring& path, const std::wstring& text) {
  // Converted first, so a text that cannot be converted leaves the old file.
  std::string bytes;
  return ToAnsi(text, bytes) && WriteFileBytes(path, bytes);
}

void Win32Platform::ShowMessageBox(const std::wstring& text, const std::wstring& caption,
                                   unsigned style) {
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), style);
}

bool Win32Platform::StartProgram(const std::wstring& exe, const std::wstring& arguments,
                                 int showCommand) {
  std::wstring commandLine = QuotedCommandLine(exe, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showCommand);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  return true;
}

void Win32Platform::PumpEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Platform::ShowAbout() { ShowFormAbout(); }

void Win32Platform::EndProgram() { ExitProcess(0); }
