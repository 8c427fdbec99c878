// A recording stand-in for Windows: scripted answers in, a log of what the
// plugin asked for out.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

// A top-level window as the fake shows it.
struct FakeWindow {
  WindowHandle handle;
  std::string title;
  std::string className;
  WindowHandle owner = 0;
};

class FakePlatform : public Platform {
public:
  // Scripted answers.
  std::map<std::string, WindowHandle> windows;  // the server's: title -> handle
  std::vector<FakeWindow> windowsInFront;       // in Z-order, before the server's
  std::wstring arguments;
  std::wstring programFolder = L"C:\\Srv\\plugins\\kestrin";
  std::optional<std::wstring> panelResource = L"<panel/>";
  // CheckProgram finds these missing, those no program, and any other path a program.
  std::set<std::wstring> missingFiles;
  std::set<std::wstring> notPrograms;
  bool writeFails = false;
  bool startFails = false;
  std::set<WindowHandle> unopenableWindows;  // NoteWindowProcess fails for these
  bool waiterFails = false;
  std::optional<std::wstring> handOver;  // what TakeRestartHandOver finds
  bool notedProcessesEnd = true;         // else WaitForNotedProcesses runs out
  bool clockBound = true;
  std::uint32_t clock = 0;      // current tick reading
  std::uint32_t clockStep = 1;  // added after every reading
  // A wait that is wrong may never end: past this many readings the clock
  // stops answering, which ends any wait, and clockOverrun tells the test.
  int maxReadings = 1000000;

  // What happened, in order; readings and pumps are counted, not logged, and
  // so are class-name reads and the hand-over check. A close is logged with
  // the ms between the first and the latest reading. So are owner reads.
  std::vector<std::string> steps;
  int pumps = 0;
  int readings = 0;
  bool clockOverrun = false;
  std::map<std::wstring, std::wstring> files;  // path -> content as last written

  WindowHandle FindWindowExA(WindowHandle after, const char* title) override;
  std::string WindowClassName(WindowHandle window) override;
  WindowHandle WindowOwner(WindowHandle window) override;
  bool SendCloseMessage(WindowHandle window) override;
  std::optional<std::uint32_t> TimeGetTime() override;
  void BindClock() override;
  std::wstring CommandArguments() override;
  std::wstring ProgramFolder() override;
  std::optional<std::wstring> LoadStringResource(int id) override;
  bool WriteTextFile(const std::wstring& path, const std::wstring& text) override;
  ProgramFile CheckProgram(const std::wstring& path) override;
  void ShowMessageBox(const std::wstring& text, const std::wstring& caption,
                      unsigned style) override;
  bool StartProgram(const std::wstring& exe, const std::wstring& arguments,
                    int showCommand) override;
  void PumpEvents() override;
  bool NoteWindowProcess(WindowHandle window) override;
  bool StartRestartWaiter(const std::wstring& hostSwitch) override;
  void TellWaiterClosesSent() override;
  std::optional<std::wstring> TakeRestartHandOver() override;
  void WaitForClosesSent() override;
  bool WaitForNotedProcesses(unsigned long timeoutMs) override;
  void ShowAbout() override;
  void EndProgram() override;

private:
  std::vector<FakeWindow> ZOrder() const;
  std::optional<std::uint32_t> firstReading_, lastReading_;
};

// ASCII as it is, anything else as \uXXXX, so logs compare as plain strings.
std::string Narrow(const std::wstring& s);
