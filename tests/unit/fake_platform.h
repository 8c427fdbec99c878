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
  ProcessId pid = 0;  // 0: no process can be read for it
};

class FakePlatform : public Platform {
public:
  // The fixed prefix of every trace line: Now() and CurrentProcess() below.
  static constexpr char kTracePrefix[] = "time=2026-12-13T10:00:00.000+01:00 pid=4242 event=";
  // The window of a server it started, once it shows one, where no other
  // window has that handle.
  static constexpr WindowHandle kNewServerWindow = 0x900;

  // Scripted answers.
  std::map<std::string, WindowHandle> windows;  // the server's: title -> handle
  ProcessId serverPid = 500;                    // the process of the server's windows
  std::vector<FakeWindow> windowsInFront;       // in Z-order, before the server's
  // The program each process runs; a process not here cannot be asked.
  std::map<ProcessId, std::wstring> programs;
  std::wstring arguments;
  std::wstring programFolder = L"C:\\Srv\\plugins\\kestrin";
  std::optional<std::wstring> panelResource = L"<panel/>";
  // CheckProgram finds these missing, those no program, and any other path a program.
  std::set<std::wstring> missingFiles;
  std::set<std::wstring> notPrograms;
  PageWrite pageWrite;  // how every page write goes
  bool startFails = false;
  // What a started server does: shows a window titled newServerTitle, ends
  // with newServerExitCode, or neither, newServerAfterMs after its start.
  enum class NewServer { kShowsWindow, kExits, kNeither } newServer = NewServer::kShowsWindow;
  std::uint32_t newServerAfterMs = 0;
  std::uint32_t newServerExitCode = 0;
  std::string newServerTitle = "Ardentel";
  // NoteServerProcess fails for these, and gives the others handles 12, 16, ...
  std::set<ProcessId> unopenableProcesses;
  bool waiterLinksFail = false;  // else OpenWaiterLinks gives 4 and 8
  bool inJob = true;
  bool jobRefusesBreakaway = false;  // StartRestartWaiter fails when asked to leave the job
  bool waiterFails = false;
  std::optional<std::wstring> handOver;  // what TakeRestartHandOver finds
  // What WaitForOldServer finds.
  std::vector<ServerEnd> oldServer = {{500, true, 1200}};
  bool clockBound = true;
  std::uint32_t clock = 0;      // current tick reading
  std::uint32_t clockStep = 1;  // added after every reading
  // A wait that is wrong may never end: past this many readings the clock
  // stops answering, which ends any wait, and clockOverrun tells the test.
  int maxReadings = 1000000;
  // Paths that are folders: no size, no append, no move.
  std::set<std::wstring> folders;
  std::set<std::wstring> unwritableFiles;  // appends to these fail

  // What happened, in order; readings and pumps are counted, not logged, and
  // so are class-name, owner, process and path reads and the hand-over
  // check. A close is logged with the ms between the first and the latest
  // reading. A trace line is logged as "trace " and its event, without the
  // time and process in front.
  std::vector<std::string> steps;
  int pumps = 0;
  int readings = 0;
  int programReads = 0;        // ProcessProgram calls
  int windowProcessReads = 0;  // WindowProcess calls
  int exitWaits = 0;           // WaitForServerExit calls
  bool clockOverrun = false;
  std::map<std::wstring, std::wstring> files;    // path -> content as last written
  std::map<std::wstring, std::string> appended;  // path -> bytes appended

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

  // The steps that are trace lines, each without its "trace ".
  std::vector<std::string> TraceSteps() const;
  // The steps that are not, window lookups left out.
  std::vector<std::string> ActionSteps() const;

private:
  std::vector<FakeWindow> ZOrder() const;
  const FakeWindow* Window(WindowHandle handle) const;
  std::optional<std::uint32_t> firstReading_, lastReading_;
  ProcessId nextPid_ = 900;
  std::uint32_t nextHandle_ = 12;
  ProcessId started_ = 0;        // the server started last
  std::uint32_t startedAt_ = 0;  // the clock at its start
};

// ASCII as it is, anything else as \uXXXX, so logs compare as plain strings.
std::string Narrow(const std::wstring& s);
