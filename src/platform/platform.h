// The narrow table of operating-system services the plugin uses. Everything
// behind it is Windows (win32_platform.cpp) or a test fake; the logic in
// entry/, host_control/ and response/ sees only this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A window handle as the 32-bit value Windows hands out; 0 means none.
using WindowHandle = std::int32_t;

// What a path holds, as far as starting it goes.
enum class ProgramFile {
  kMissing,      // nothing, or a folder
  kNotAProgram,  // a file Windows cannot start: zeros, text, empty
  kProgram,      // a 32- or 64-bit Windows program
};

class Platform {
public:
  virtual ~Platform() = default;

  // Windows functions bound by name on first use. A call that cannot be
  // bound behaves as a failed call: no window, no message sent, no reading.
  // The next top-level window in Z-order after `after` (0: the topmost) with
  // exactly this title; 0 when there is none.
  virtual WindowHandle FindWindowExA(WindowHandle after, const char* title) = 0;
  virtual std::string WindowClassName(WindowHandle window) = 0;  // empty when unknown
  virtual WindowHandle WindowOwner(WindowHandle window) = 0;     // 0 for none
  virtual bool SendCloseMessage(WindowHandle window) = 0;        // synchronous WM_CLOSE
  virtual std::optional<std::uint32_t> TimeGetTime() = 0;
  // Binds TimeGetTime now, so that loading its DLL does not fall inside a wait.
  virtual void BindClock() = 0;

  // Runtime services.
  virtual std::wstring CommandArguments() = 0;
  virtual std::wstring ProgramFolder() = 0;  // no final backslash except at a root
  virtual std::optional<std::wstring> LoadStringResource(int id) = 0;
  // Replaces the file's content with the text in the ANSI code page, so that
  // a reader meanwhile finds the old content or the new, never a part.
  virtual bool WriteTextFile(const std::wstring& path, const std::wstring& text) = 0;
  virtual ProgramFile CheckProgram(const std::wstring& path) = 0;
  virtual void ShowMessageBox(const std::wstring& text, const std::wstring& caption,
                              unsigned style) = 0;
  // Starts exe with the given argument text, without waiting.
  virtual bool StartProgram(const std::wstring& exe, const std::wstring& arguments,
                            int showCommand) = 0;
  virtual void PumpEvents() = 0;

  // The restart's hand-over to a waiter: a copy of this program, started by
  // it rather than by the server, that starts the new server once the old
  // one's processes have ended.
  // Opens the process that owns the window, for the waiter; false when it cannot.
  virtual bool NoteWindowProcess(WindowHandle window) = 0;
  // Starts the waiter with the noted processes, to start the server with
  // hostSwitch. Told through its environment, never its command line. Out of
  // the server's job where the job allows it, so that the server's end does
  // not end it.
  virtual bool StartRestartWaiter(const std::wstring& hostSwitch) = 0;
  virtual void TellWaiterClosesSent() = 0;
  // In the waiter: the switch it was handed, or nothing when this process is
  // no waiter. Taken out of the environment, so that no later program sees it.
  virtual std::optional<std::wstring> TakeRestartHandOver() = 0;
  // Until the restart has sent its close requests or has ended, however long.
  virtual void WaitForClosesSent() = 0;
  // Until every noted process has ended, for at most timeoutMs; false when
  // the time ran out.
  virtual bool WaitForNotedProcesses(unsigned long timeoutMs) = 0;

  virtual void ShowAbout() = 0;  // modeless; closing it ends the process
  virtual void EndProgram() = 0;
};

inline constexpr wchar_t kAppTitle[] = L"Kestrin";
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr int kSwShowNormal = 1;
