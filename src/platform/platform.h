// The seam: the narrow table of what Kestrin asks of Windows and its
// runtime, in Kestrin's own words. Behind it is Windows
// (win32/win32_platform.cpp) or the unit tests' recording fake; entry/,
// host_control/, response/ and trace/ see only this, and decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A window handle as the 32-bit value Windows hands out; 0 means none.
using WindowHandle = std::int32_t;
// A process id; 0 means none or unknown.
using ProcessId = std::uint32_t;

// What Windows says of a path that is to be started: whether it is a file,
// and its kind of program (GetBinaryType's SCS_*), nothing where Windows
// reads none from its headers: zeros, text, an empty file.
struct ProgramFacts {
  bool isFile = false;
  std::optional<std::uint32_t> binaryType;
};
inline constexpr std::uint32_t kWindows32BitProgram = 0;  // SCS_32BIT_BINARY
inline constexpr std::uint32_t kWindows64BitProgram = 6;  // SCS_64BIT_BINARY

// How a page write went. error is the Windows error of the step that
// failed: the one-step replacement's when the page was written in place,
// the write's own when it was not written; 0 when replaced.
struct PageWrite {
  enum How { kReplaced, kWrittenInPlace, kNotWritten } how = kReplaced;
  std::uint32_t error = 0;
};

// The Windows errors that the deciding code tells apart.
inline constexpr std::uint32_t kErrorAccessDenied = 5;          // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY
inline constexpr std::uint32_t kErrorEnvironmentMissing = 203;  // ERROR_ENVVAR_NOT_FOUND
inline constexpr std::uint32_t kErrorWaitTimeout = 258;         // WAIT_TIMEOUT
inline constexpr std::uint32_t kErrorInvalidWindow = 1400;      // ERROR_INVALID_WINDOW_HANDLE
inline constexpr std::uint32_t kErrorTimeout = 1460;            // ERROR_TIMEOUT

// A kernel handle this process holds (a process, an event), as the number
// Windows gives it, which a hand-over carries too; 0 for none. Whoever
// asked for it holds it, and lets go of it with LetGo or at the end.
using HeldHandle = std::uint32_t;

// A handle just opened or made, or the Windows error.
struct Opened {
  HeldHandle handle = 0;
  std::uint32_t error = 0;
  explicit operator bool() const { return handle != 0; }
};

// A program start: the new process's id, and the handle to its process where
// the caller keeps one; or the Windows error.
struct Started {
  ProcessId pid = 0;
  std::uint32_t error = 0;
  HeldHandle process = 0;
  explicit operator bool() const { return pid != 0; }
};

// What Windows said to a close request: whether the window handled it in the
// time given, else the error, and whether the window still exists then.
struct CloseReply {
  bool handled = true;
  std::uint32_t error = 0;
  bool windowLeft = true;
};

// What a wait on held handles saw: the index of one that was signalled, with
// its exit code where it is a process that has ended; or the whole time
// passed; or the wait failed at once.
struct Waited {
  enum What { kSignalled, kTimedOut, kFailed } what = kTimedOut;
  std::size_t index = 0;
  std::optional<std::uint32_t> exitCode;
};

// What a held handle is: its kind as Windows names it ("Process", "Event";
// empty where that cannot be read) and, for a process, its id (0 where it
// cannot be read) and the program it runs as a ComparablePath (nothing
// where that cannot be read).
struct HeldObject {
  std::wstring kind;
  ProcessId pid = 0;
  std::optional<std::wstring> program;
};

// Where a process comes from: the process that started it, and when it
// started, in 100 ns steps since 1601 (nothing where that cannot be read).
struct ProcessOrigin {
  ProcessId parent = 0;
  std::optional<std::uint64_t> startedAt;
};

// An environment variable as Windows gave it: its text, else the error
// (kErrorEnvironmentMissing where there is none).
struct Variable {
  std::wstring text;
  std::uint32_t error = 0;
};

// The rights a process handle is asked for, each a Windows access right.
enum ProcessRight : unsigned {
  kWaitRight = 1,          // SYNCHRONIZE
  kQueryLimitedRight = 2,  // PROCESS_QUERY_LIMITED_INFORMATION (Vista and later)
  kQueryRight = 4,         // PROCESS_QUERY_INFORMATION
  kEndRight = 8,           // PROCESS_TERMINATE
};

// A service that the service control manager lists as active, with its process.
struct ActiveService {
  std::wstring name;
  ProcessId pid = 0;
  bool operator==(const ActiveService&) const = default;
};

// What a service control manager asks and is asked of a service: its
// rights as Windows names them (SERVICE_QUERY_STATUS is always asked).
enum ServiceRight : unsigned {
  kServiceStopRight = 1,   // SERVICE_STOP
  kServiceStartRight = 2,  // SERVICE_START
};

// A service's status as Windows gave it: its state (kServiceStopped ...),
// the controls it accepts now (SERVICE_ACCEPT_*) and its process; or the
// error that opening or asking it gave.
struct ServiceStatus {
  std::uint32_t error = 0;
  std::uint32_t state = 0;
  std::uint32_t controlsAccepted = 0;
  ProcessId pid = 0;
};
inline constexpr std::uint32_t kServiceStopped = 1;       // SERVICE_STOPPED
inline constexpr std::uint32_t kServiceStartPending = 2;  // SERVICE_START_PENDING
inline constexpr std::uint32_t kServiceStopPending = 3;   // SERVICE_STOP_PENDING
inline constexpr std::uint32_t kServiceRunning = 4;       // SERVICE_RUNNING
inline constexpr std::uint32_t kServiceAcceptsStop = 1;   // SERVICE_ACCEPT_STOP

// The local time, and its offset from UTC in minutes (east positive).
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  int utcOffsetMinutes = 0;
};

class Platform {
public:
  virtual ~Platform() = default;

  // Windows and the clock. A system function that cannot be bound behaves as
  // a failed call: no window, no close request, no reading.
  // The next top-level window in Z-order after `after` (0: the topmost) with
  // exactly this title; 0 when there is none.
  virtual WindowHandle NextWindowTitled(WindowHandle after, const char* title) = 0;
  virtual std::string WindowClassName(WindowHandle window) = 0;  // empty when unknown
  virtual WindowHandle WindowOwner(WindowHandle window) = 0;     // 0 for none
  virtual ProcessId WindowProcess(WindowHandle window) = 0;      // the process that owns it
  // Asks the window to close and waits at most answerWaitMs for it to
  // handle the request.
  virtual CloseReply AskToClose(WindowHandle window, std::uint32_t answerWaitMs) = 0;
  // Milliseconds since the system started, wrapping at 2^32; nothing when
  // the clock cannot be read. The first reading binds the clock.
  virtual std::optional<std::uint32_t> Ticks() = 0;

  // The program a process runs, as a ComparablePath; nothing when the
  // process cannot be asked (gone, or access refused).
  virtual std::optional<std::wstring> ProcessProgram(ProcessId process) = 0;
  // The path in one form (full, long names, no prefix, one case): two paths
  // name the same file when their forms are equal.
  virtual std::wstring ComparablePath(const std::wstring& path) = 0;
  // Nothing where the process is not there, or Windows cannot list it.
  virtual std::optional<ProcessOrigin> OriginOf(ProcessId process) = 0;

  // Runtime services.
  virtual std::wstring CommandArguments() = 0;
  virtual std::wstring ProgramFolder() = 0;  // no final backslash except at a root
  virtual std::optional<std::wstring> LoadStringResource(int id) = 0;
  // Replaces the file's content with the text in the ANSI code page, so that
  // a reader meanwhile finds the old content or the new, never a part; where
  // that is refused, writes in place.
  virtual PageWrite WriteTextFile(const std::wstring& path, const std::wstring& text) = 0;
  // Reads only what it takes to tell: a file cut short after its headers passes.
  virtual ProgramFacts ExamineProgram(const std::wstring& path) = 0;
  // A modal box with an information icon and an OK button; returns once it
  // is dismissed.
  virtual void ShowInformation(const std::wstring& text, const std::wstring& caption) = 0;
  // Starts the server's program exe with hostSwitch as its argument text, in
  // a normal window, without waiting; the caller holds its process.
  virtual Started StartServer(const std::wstring& exe, const std::wstring& hostSwitch) = 0;
  virtual void PumpEvents() = 0;
  // The variable's text, taken out of this process's environment, so that
  // no program it starts sees it.
  virtual Variable TakeVariable(const wchar_t* name) = 0;

  // For the trace: this process, the time, and a file that processes
  // append lines to. The file operations report only success.
  virtual ProcessId CurrentProcess() = 0;
  virtual LocalTime Now() = 0;
  // Runs work while this process has the turn that writers of path take one
  // at a time; after waitMs for it, runs work without it.
  virtual void WithFileTurn(const std::wstring& path, std::uint32_t waitMs,
                            const std::function<void()>& work) = 0;
  virtual std::optional<std::uint64_t> FileSize(const std::wstring& path) = 0;  // none: no file
  virtual bool MoveFileReplacing(const std::wstring& from, const std::wstring& to) = 0;
  // Adds bytes at the end in one write, so that lines of writers at once do
  // not mix; creates the file when missing, and leaves none when that fails.
  virtual bool AppendToFile(const std::wstring& path, std::string_view bytes) = 0;

  // The hand-over to a waiter: a copy of this program, started by it rather
  // than by the server, that sees the old server's processes end and for a
  // restart starts the new server. What the waiter gets, and what it does
  // with it, is decided in portable code; this side only makes, passes on,
  // describes and waits on handles.
  // The process opened with exactly these rights (ProcessRight), for a
  // program this one starts to inherit.
  virtual Opened OpenInheritableProcess(ProcessId process, unsigned rights) = 0;
  // A new event, not set, for a program this one starts to inherit.
  virtual Opened MakeInheritableEvent() = 0;
  // Whether this process runs in a job; nothing when that cannot be told.
  virtual std::optional<bool> InJob() = 0;
  // Starts a copy of this program with the variable `name` set to `value`
  // in its environment, never on its command line, and these handles, and
  // where Windows can no others, to inherit. leaveJob asks for it to start
  // out of this process's job, which a job may refuse (ERROR_ACCESS_DENIED).
  virtual Started StartWaiter(const wchar_t* name, const std::wstring& value,
                              std::span<const HeldHandle> inherited, bool leaveJob) = 0;
  virtual void SignalEvent(HeldHandle event) = 0;
  virtual HeldObject DescribeHeld(HeldHandle handle) = 0;
  // Until one of the handles is signalled, for at most timeoutMs; with no
  // handles, for the whole time. A wait that fails returns at once.
  virtual Waited WaitForAny(std::span<const HeldHandle> handles, std::uint32_t timeoutMs) = 0;
  // Ends the process at once with this exit code; 0, or the Windows error.
  virtual std::uint32_t EndHeldProcess(HeldHandle process, std::uint32_t exitCode) = 0;
  virtual void LetGo(HeldHandle handle) = 0;

  // The service control manager, as any signed-in user may ask it.
  // The active Win32 services, each with its process; nothing when the list
  // cannot be read.
  virtual std::optional<std::vector<ActiveService>> ActiveServices() = 0;
  // The service's status, asked with these rights (ServiceRight) besides
  // the one to query it, so that a refusal shows before anything is asked.
  virtual ServiceStatus QueryService(const std::wstring& name, unsigned rights) = 0;
  // Asks the manager to stop (SERVICE_CONTROL_STOP) or to start the
  // service; 0, or the Windows error.
  virtual std::uint32_t AskService(const std::wstring& name, ServiceRight ask) = 0;
  // Whether this process's window station is one that a user sees; nothing
  // when that cannot be told.
  virtual std::optional<bool> VisibleWindowStation() = 0;

  virtual void ShowAbout() = 0;  // modeless; closing it ends the process
  virtual void EndProgram() = 0;
};

// The application title, as the runtime gives it.
inline constexpr wchar_t kAppTitle[] = L"Kestrin";
