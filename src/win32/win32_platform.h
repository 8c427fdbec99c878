#pragma once

#include "platform/platform.h"

// The seam on Windows: each operation calls Windows and decides nothing,
// and it keeps nothing between calls: the handles it makes are held by the
// code that asked for them. The About window is handed in by the program's
// start, which sees both.
class Win32Platform final : public Platform {
public:
  explicit Win32Platform(void (*showAbout)()) : showAbout_(showAbout) {}

  WindowHandle NextWindowTitled(WindowHandle after, const char* title) override;
  std::string WindowClassName(WindowHandle window) override;
  WindowHandle WindowOwner(WindowHandle window) override;
  ProcessId WindowProcess(WindowHandle window) override;
  CloseReply AskToClose(WindowHandle window, std::uint32_t answerWaitMs) override;
  std::optional<std::uint32_t> Ticks() override;
  std::optional<std::wstring> ProcessProgram(ProcessId process) override;
  std::wstring ComparablePath(const std::wstring& path) override;
  std::optional<ProcessOrigin> OriginOf(ProcessId process) override;
  std::wstring CommandArguments() override;
  std::wstring ProgramFolder() override;
  std::optional<std::wstring> LoadStringResource(int id) override;
  PageWrite WriteTextFile(const std::wstring& path, const std::wstring& text) override;
  ProgramFacts ExamineProgram(const std::wstring& path) override;
  void ShowInformation(const std::wstring& text, const std::wstring& caption) override;
  Started StartServer(const std::wstring& exe, const std::wstring& hostSwitch) override;
  void PumpEvents() override;
  Variable TakeVariable(const wchar_t* name) override;
  ProcessId CurrentProcess() override;
  LocalTime Now() override;
  void WithFileTurn(const std::wstring& path, std::uint32_t waitMs,
                    const std::function<void()>& work) override;
  std::optional<std::uint64_t> FileSize(const std::wstring& path) override;
  bool MoveFileReplacing(const std::wstring& from, const std::wstring& to) override;
  bool AppendToFile(const std::wstring& path, std::string_view bytes) override;
  Opened OpenInheritableProcess(ProcessId process, unsigned rights) override;
  Opened MakeInheritableEvent() override;
  std::optional<bool> InJob() override;
  Started StartWaiter(const wchar_t* name, const std::wstring& value,
                      std::span<const HeldHandle> inherited, bool leaveJob) override;
  void SignalEvent(HeldHandle event) override;
  HeldObject DescribeHeld(HeldHandle handle) override;
  Waited WaitForAny(std::span<const HeldHandle> handles, std::uint32_t timeoutMs) override;
  std::uint32_t EndHeldProcess(HeldHandle process, std::uint32_t exitCode) override;
  void LetGo(HeldHandle handle) override;
  std::optional<std::vector<ActiveService>> ActiveServices() override;
  ServiceStatus QueryService(const std::wstring& name, unsigned rights) override;
  std::uint32_t AskService(const std::wstring& name, ServiceRight ask) override;
  std::optional<bool> VisibleWindowStation() override;
  void ShowAbout() override;
  void EndProgram() override;

private:
  void (*showAbout_)();
};
