#pragma once

#include "platform/platform.h"
#include "text/hand_over.h"
#include "win32/handles.h"

// The environment variable that makes Kestrin.exe a restart's waiter.
inline constexpr wchar_t kRestartWaiterVariable[] = L"KESTRIN_RESTART_WAITER";

// The seam on Windows: each operation calls Windows and decides nothing.
// The About window is handed in by the program's start, which sees both.
class Win32Platform final : public Platform {
public:
  explicit Win32Platform(void (*showAbout)()) : showAbout_(showAbout) {}

  WindowHandle NextWindowTitled(WindowHandle after, const char* title) override;
  std::string WindowClassName(WindowHandle window) override;
  WindowHandle WindowOwner(WindowHandle window) override;
  ProcessId WindowProcess(WindowHandle window) override;
  bool AskToClose(WindowHandle window) override;
  std::optional<std::uint32_t> Ticks() override;
  void LoadClock() override;
  std::optional<std::wstring> ProcessProgram(ProcessId process) override;
  std::wstring ComparablePath(const std::wstring& path) override;
  std::wstring CommandArguments() override;
  std::wstring ProgramFolder() override;
  std::optional<std::wstring> LoadStringResource(int id) override;
  PageWrite WriteTextFile(const std::wstring& path, const std::wstring& text) override;
  ProgramFile CheckProgram(const std::wstring& path) override;
  void ShowInformation(const std::wstring& text, const std::wstring& caption) override;
  Started StartServer(const std::wstring& exe, const std::wstring& hostSwitch) override;
  std::optional<std::uint32_t> WaitForServerExit(std::uint32_t timeoutMs) override;
  void PumpEvents() override;
  ProcessId CurrentProcess() override;
  LocalTime Now() override;
  void WithFileTurn(const std::wstring& path, const std::function<void()>& work) override;
  std::optional<std::uint64_t> FileSize(const std::wstring& path) override;
  bool MoveFileReplacing(const std::wstring& from, const std::wstring& to) override;
  bool AppendToFile(const std::wstring& path, std::string_view bytes) override;
  std::optional<std::uint32_t> NoteServerProcess(ProcessId process) override;
  WaiterLinks OpenWaiterLinks() override;
  bool InJob() override;
  Started StartRestartWaiter(const std::wstring& handOver, bool leaveJob) override;
  void TellWaiterClosesSent() override;
  std::optional<std::wstring> TakeRestartHandOver() override;
  void AdoptHandOver(const WaiterLinks& links, std::span<const std::uint32_t> servers) override;
  void WaitForClosesSent() override;
  std::vector<ServerEnd> WaitForOldServer(unsigned long timeoutMs) override;
  void ShowAbout() override;
  void EndProgram() override;

private:
  void (*showAbout_)();
  // The old server's processes, each once.
  DWORD notedIds_[kMaxServerProcesses] = {};
  UniqueHandle noted_[kMaxServerProcesses];
  std::size_t notedCount_ = 0;
  UniqueHandle closesSent_;  // set once the close requests have been sent
  UniqueHandle restart_;     // the restart's own process, for and in the waiter
  UniqueHandle started_;     // the server StartServer started last
};
