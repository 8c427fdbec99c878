#pragma once

#include "platform/platform.h"

// The real thing: Windows and this process. The About window is handed in by
// the entry, which sees both.
class Win32Platform final : public Platform {
public:
  explicit Win32Platform(void (*showAbout)()) : showAbout_(showAbout) {}

  WindowHandle FindWindowA(const char* title) override;
  bool SendCloseMessage(WindowHandle window) override;
  std::optional<std::uint32_t> TimeGetTime() override;
  void BindClock() override;
  std::wstring CommandArguments() override;
  std::wstring ProgramFolder() override;
  std::optional<std::wstring> LoadStringResource(int id) override;
  bool WriteTextFile(const std::wstring& path, const std::wstring& text) override;
  bool IsFile(const std::wstring& path) override;
  void ShowMessageBox(const std::wstring& text, const std::wstring& caption,
                      unsigned style) override;
  bool StartProgram(const std::wstring& exe, const std::wstring& arguments,
                    int showCommand) override;
  void PumpEvents() override;
  void ShowAbout() override;
  void EndProgram() override;

private:
  void (*showAbout_)();
};
