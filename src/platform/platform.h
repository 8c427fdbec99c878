// The narrow table of operating-system services the plugin uses. Everything
// behind it is Windows (win32_platform.cpp) or a test fake; the logic in
// entry/, host_control/ and response/ sees only this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A window handle as the 32-bit value Windows hands out; 0 means none.
using WindowHandle = std::int32_t;

class Platform {
public:
  virtual ~Platform() = default;

  // Windows functions bound by name on first use. A call that cannot be
  // bound behaves as a failed call: no window, no message sent, no reading.
  virtual WindowHandle FindWindowA(const char* title) = 0;
  virtual bool SendCloseMessage(WindowHandle window) = 0;  // synchronous WM_CLOSE
  virtual std::optional<std::uint32_t> TimeGetTime() = 0;
  // Binds TimeGetTime now, so that loading its DLL does not fall inside a wait.
  virtual void BindClock() = 0;

  // Runtime services.
  virtual std::wstring CommandArguments() = 0;
  virtual std::wstring ProgramFolder() = 0;  // no final backslash except at a root
  virtual std::optional<std::wstring> LoadStringResource(int id) = 0;
  // Creates or truncates the file and writes the text in the ANSI code page.
  virtual bool WriteTextFile(const std::wstring& path, const std::wstring& text) = 0;
  virtual bool IsFile(const std::wstring& path) = 0;  // exists and is no folder
  virtual void ShowMessageBox(const std::wstring& text, const std::wstring& caption,
                              unsigned style) = 0;
  // Starts exe with the given argument text, without waiting.
  virtual bool StartProgram(const std::wstring& exe, const std::wstring& arguments,
                            int showCommand) = 0;
  virtual void PumpEvents() = 0;
  virtual void ShowAbout() = 0;  // modeless; closing it ends the process
  virtual void EndProgram() = 0;
};

inline constexpr wchar_t kAppTitle[] = L"Kestrin";
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr int kSwShowNormal = 1;
