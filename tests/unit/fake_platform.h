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
  ProcessId newServerWindowOf = 0;  // the process of its window; 0: the started one

  // The service control manager: the services it lists as active (nothing:
  // the list cannot be read), and how each behaves when asked.
  std::optional<std::vector<ActiveService>> activeServices = std::vector<ActiveService>{};
  struct Service {
    ProcessId pid = 0;                      // its process while it runs
    std::uint32_t rightsError = 0;          // what asking for the right to stop or start it gives
    std::uint32_t state = kServiceRunning;  // till it stops, or is started again
    std::uint32_t controlsAccepted = kServiceAcceptsStop;
    std::uint32_t stopError = 0;   // what asking it to stop gives
    std::uint32_t startError = 0;  // what asking it to start gives
    // When it reports that it stopped, on the waiter's clock; never, when empty.
    std::optional<std::uint32_t> stoppedAt;
    ProcessId startedPid = 950;  // its process once started again
  };
  std::map<std::wstring, Service> services;
  std::optional<bool> visibleStation = true;
  // What Windows says to a close request of each window; any other handles
  // it at once. One that times out (kErrorTimeout) takes the whole wait given.
  std::map<WindowHandle, CloseReply> closeReplies;
  // The rights OpenInheritableProcess grants (ProcessRight); any for a
  // process not here, none for those in unopenableProcesses.
  std::map<ProcessId, unsigned> grantedRights;
  std::set<ProcessId> unopenableProcesses;
  bool eventsFail = false;  // MakeInheritableEvent fails with ERROR_NOT_ENOUGH_MEMORY
  std::optional<bool> inJob = true;
  bool jobRefusesBreakaway = false;  // StartWaiter fails when asked to leave the job
  std::uint32_t waiterError = 0;     // StartWaiter fails with it, when not 0
  // The environment; TakeVariable takes a variable out of it.
  std::map<std::wstring, std::wstring> variables;
  // Where each process comes from (OriginOf); this process, 4242, was
  // started by 4000, the request that hands over to it.
  std::map<ProcessId, ProcessOrigin> origins = {{4242, {4000, 100}}};
  // The request's run ends just before its close request with this index
  // (0: before the first): from there on nothing it does happens, as when
  // the server ends its plugins.
  std::optional<int> requestEndsBeforeClose;

  // The waiter's world, on the fake clock. What each handle it holds is:
  // the hand-over's events 4 (closes sent), 20 and 24 (each process asked
  // to close), the request 8 (process 4000), the old server's processes 12
  // (500) and 16 (501); a handle not here is none Windows knows.
  struct Held {
    std::wstring kind;
    ProcessId pid = 0;
  };
  std::map<HeldHandle, Held> held = {{4, {L"Event"}},         {8, {L"Process", 4000}},
                                     {12, {L"Process", 500}}, {16, {L"Process", 501}},
                                     {20, {L"Event"}},        {24, {L"Event"}}};
  // When each event is set; never, when empty or not here.
  std::map<HeldHandle, std::optional<std::uint32_t>> eventSetAt = {{4, 0}, {20, 0}, {24, 0}};
  std::optional<std::uint32_t> requestEndsAt;  // the request's process ends; never, when empty
  struct OldProcess {
    std::optional<std::uint32_t> endsAt;              // by itself; never, when empty
    std::uint32_t endError = 0;                       // what ending it gives; 0: ended
    std::optional<std::uint32_t> goneAfterEndMs = 0;  // once ended; never, when empty
  };
  std::map<ProcessId, OldProcess> oldProcesses = {{500, {1200}}, {501, {1350}}};
  bool waitsFail = false;  // every WaitForAny on handles fails, at once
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
  int tickCalls = 0;                            // Ticks calls, the clock bound or not
  std::optional<int> tickCallsAtFirstWrite;     // before the first page write
  int programReads = 0;                         // ProcessProgram calls
  int windowProcessReads = 0;                   // WindowProcess calls
  int exitWaits = 0;                            // waits on a started server's process
  std::vector<HeldHandle> waiterInherited;      // what the last waiter was to inherit
  std::vector<HeldHandle> signalled;            // the events set, in order
  std::map<ProcessId, std::uint32_t> forcedAt;  // the clock when EndHeldProcess ended each
  std::vector<HeldHandle> letGo;                // the handles let go of, in order
  bool clockOverrun = false;
  std::map<std::wstring, std::wstring> files;    // path -> content as last written
  std::map<std::wstring, std::string> appended;  // path -> bytes appended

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

  // The steps that are trace lines, each without its "trace ".
  std::vector<std::string> TraceSteps() const;
  // The steps that are not, window lookups left out.
  std::vector<std::string> ActionSteps() const;

private:
  std::vector<FakeWindow> ZOrder() const;
  const FakeWindow* Window(WindowHandle handle) const;
  std::optional<std::uint32_t> firstReading_, lastReading_;
  bool RequestEnded() const;
  ProcessId nextPid_ = 900;
  std::uint32_t nextHandle_ = 12;
  bool madeEvent_ = false;  // the first event made is 4
  int closesAsked_ = 0;
  // When the handle is signalled, on the fake clock; never, when empty.
  std::optional<std::uint32_t> SignalledAt(HeldHandle handle) const;
  bool IsStarted(HeldHandle handle) const;  // the started server's process
  ProcessId started_ = 0;                   // the server started last
  std::wstring serviceStarted_;             // the service started, if any
  std::uint32_t startedAt_ = 0;             // the clock at its start
};

// ASCII as it is, anything else as \uXXXX, so logs compare as plain strings.
std::string Narrow(const std::wstring& s);
