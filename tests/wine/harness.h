// Runs the real Kestrin.exe under Wine in a throw-away host layout
// <root>\<host>\plugins\kestrin\, with the stand-in server as <host>\Ardentel.exe.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "records.h"
#include "support/files.h"
#include "support/module.h"
#include "support/text.h"
#include "support/tree.h"
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/process.h"

// What Kestrin writes to include.aqx, byte for byte: the control panel (the
// panel.html the build puts beside the tests, then CR LF) and the restart message.
std::string PanelBytes();
extern const std::string kRestartBytes;

// Times are SteadyMs(), the clock of the stand-in's log.
struct RunResult {
  bool ended = false;  // within the timeout
  DWORD exitCode = 0;
  DWORD pid = 0;
  double startMs = 0;
  double endMs = 0;
};

// Waits for a started process, ending it when it outlives timeoutMs.
RunResult WaitProcess(const ProcessHandles& process, double startMs, DWORD timeoutMs);

// Sets an environment variable for the programs this process starts, and puts
// the old value back at the end.
class ScopedEnvironment {
public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  std::wstring name_;
  bool had_ = false;
  std::wstring old_;
};

// Sets a REG_SZ value (nullptr: the key's default value) for the test's
// duration and puts the old one back, or deletes it when there was none.
class ScopedRegistryValue {
public:
  ScopedRegistryValue(HKEY root, const std::wstring& key, const wchar_t* name,
                      const std::wstring& value);
  ~ScopedRegistryValue();
  ScopedRegistryValue(const ScopedRegistryValue&) = delete;
  ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;
  bool ok() const { return ok_; }

private:
  bool Set(const std::wstring& value) const;
  HKEY root_;
  std::wstring key_, name_;
  bool hasName_;
  bool had_ = false;
  bool ok_ = false;
  std::wstring old_;
};

class HostLayout {
public:
  // hostName may hold blanks or characters outside the ANSI code page.
  explicit HostLayout(const std::wstring& hostName = L"host");
  ~HostLayout();
  HostLayout(const HostLayout&) = delete;
  HostLayout& operator=(const HostLayout&) = delete;

  const std::wstring& rootDir() const { return root_; }      // ends in a backslash
  const std::wstring& hostDir() const { return host_; }      // ends in a backslash
  const std::wstring& pluginDir() const { return plugin_; }  // ends in a backslash
  std::wstring responsePath() const { return plugin_ + L"include.aqx"; }

  // Makes the stand-in serve its web page on a free port of 127.0.0.1 instead
  // of none; the port, which later starts of the server keep.
  unsigned short ServeOnFreePort();
  // A second server's folder beside the first, <root>\<name>\ with the
  // stand-in as its Ardentel.exe, serving on a port of its own; the folder.
  std::wstring AddServerFolder(const std::wstring& name);
  unsigned short port() const { return port_; }
  // Starts the stand-in serving on a free port and waits until it listens;
  // the port, or 0 when it does not come to listen.
  unsigned short StartServingHost(const std::wstring& arguments);

  // Starts the stand-in server (hostDir() + exeName) and waits until its
  // windows exist; false when they did not come.
  bool StartHost(const std::wstring& arguments, const std::wstring& exeName = L"Ardentel.exe");
  RunResult RunKestrin(const std::wstring& request, DWORD timeoutMs = 15000);
  // Lines of standin.log, waiting up to timeoutMs for `minLines` of them that start with `prefix`.
  std::vector<std::string> Log(const std::string& prefix = "", std::size_t minLines = 0,
                               DWORD timeoutMs = 0) const;
  // The titles of the windows the stand-in has had close requests for, in order.
  std::vector<std::string> ClosedTitles() const;
  // The lines of Kestrin's trace, kestrin.log in the plugin folder, waiting
  // up to timeoutMs for minLines of them.
  std::vector<std::string> TraceLines(std::size_t minLines = 0, DWORD timeoutMs = 0) const;
  // The trace's events (TraceEvent of each line) that start with prefix, in order.
  std::vector<std::string> TraceEvents(const std::string& prefix = "") const;
  // The trace as the npm logfmt package that log tools use reads it
  // (tests/logfmt/read.mjs, run by node outside Wine), one record a line; a
  // trace it cannot read fails the test.
  std::vector<LogfmtRecord> TraceRecords() const;
  // The waiter's word on the new server, "server-up ...", "server-exited
  // ..." or "server-no-window ...", waiting up to timeoutMs for it; empty
  // when none came.
  std::string NewServerEvent(DWORD timeoutMs) const;

  // Process ids of the programs with this file name ("Ardentel.exe",
  // "Kestrin.exe") that run from this layout now.
  std::vector<DWORD> Running(const wchar_t* exeName) const;

  // Copies the test service wrapper (service_wrapper.cpp) into rootDir();
  // its path. It logs to wrapper.log beside it.
  std::wstring AddServiceWrapper() const;
  // A service's command line (binPath): the server of this layout, its own
  // program, with these arguments; or the test wrapper, copied in, running
  // the program with its arguments.
  std::wstring ServerServiceCommand(const std::wstring& arguments) const;
  std::wstring WrappedServiceCommand(const std::wstring& program,
                                     const std::wstring& arguments) const;
  // Lines of the wrapper's log, as Log() reads the stand-in's.
  std::vector<std::string> WrapperLog(const std::string& prefix = "", std::size_t minLines = 0,
                                      DWORD timeoutMs = 0) const;

private:
  std::wstring root_, host_, plugin_;
  unsigned short port_ = 0;
};

// The servers of a stand-in log, one per start line, with the lines each
// logged after its start: Wine hands a freed process id out again, so a pid
// alone does not name one server.
struct ServerRun {
  std::vector<std::string> lines;  // its start line first
  // Its first line of this kind ("listen", "exit", ...), empty when none.
  std::string Line(const std::string& kind) const;
};
std::vector<ServerRun> ServerRuns(const std::vector<std::string>& logLines);

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::string body;
};
// A GET of target ("/kestrin/?q") from 127.0.0.1:port.
HttpAnswer HttpGet(unsigned short port, const std::string& target, DWORD timeoutMs = 10000);

// A window as File Explorer shows a folder: its class and a title, made and
// served by a thread of this process, in front of every other window.
class FolderWindow {
public:
  FolderWindow(const char* className, const char* title);
  ~FolderWindow();
  FolderWindow(const FolderWindow&) = delete;
  FolderWindow& operator=(const FolderWindow&) = delete;

  HWND hwnd() const { return window_; }
  long closeRequests() const;  // WM_CLOSE messages it received
  bool Exists() const { return window_ && IsWindow(window_); }

private:
  static DWORD WINAPI Serve(void* self);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  std::string className_, title_;
  volatile LONG closes_ = 0;
  UniqueHandle ready_, thread_;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
};

// A service registered for one test: its own process, started on demand, run
// as LocalSystem, under a name no other test of this run uses. Its windows
// are in the services' window station, which a test cannot see: a test
// looks at it through the service manager and its logs. Wine ends every
// service once no other process of the prefix runs; the test is one.
class TestService {
public:
  // binPath is the command line the service manager starts; folder holds
  // its programs, and whatever still runs from there is ended at the end.
  TestService(const std::wstring& binPath, const std::wstring& folder);
  // Stops it when it runs, deletes it and ends what is left of its programs.
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  bool ok() const { return static_cast<bool>(service_); }  // registered
  const std::wstring& name() const { return name_; }
  // StartServiceW; ERROR_SUCCESS, or why not.
  DWORD Start() const;
  // ControlService(SERVICE_CONTROL_STOP); ERROR_SUCCESS, or why not.
  DWORD Stop() const;
  // QueryServiceStatusEx; dwCurrentState 0 when it cannot be asked.
  SERVICE_STATUS_PROCESS Status() const;
  // Waits up to timeoutMs for the state (SERVICE_RUNNING, ...); the status
  // it was last seen in.
  SERVICE_STATUS_PROCESS WaitFor(DWORD state, DWORD timeoutMs) const;

private:
  std::wstring name_, folder_;
  UniqueServiceHandle manager_, service_;
};

// Checks every 25 ms, the first time at once, until check() holds; false
// when timeoutMs passed first.
bool WaitUntil(const std::function<bool()>& check, DWORD timeoutMs);

// Lines of a log at path (the stand-in's, or Kestrin's trace) that start with
// prefix, without their line ends, waiting up to timeoutMs for minLines of them.
std::vector<std::string> LogLines(const std::wstring& path, const std::string& prefix,
                                  std::size_t minLines, DWORD timeoutMs);
// Whether the host's main and service windows, as asked for, exist within
// timeoutMs; when process is given, windows of that process.
bool WaitForHostWindows(bool main, bool service, DWORD timeoutMs, DWORD process = 0);

// Ends every process that owns a window titled like the host's.
void KillHostWindows();
// A port of 127.0.0.1 that is free now; 0 when none could be had.
unsigned short FreeLoopbackPort();
// Process ids of the programs whose executable lies below folder (and, when
// given, has the file name exeName).
std::vector<DWORD> ProcessesUnder(const std::wstring& folder, const wchar_t* exeName = nullptr);
// The names in a folder (which ends in a backslash), sorted.
std::vector<std::wstring> FileNames(const std::wstring& folder);
// Ends every process whose executable lies below folder.
void KillProcessesUnder(const std::wstring& folder);
bool WindowExists(const char* title);
// How many top-level windows have exactly this title.
int CountWindows(const char* title);

// A trace line's event and fields, without the time and the process that
// wrote it: "close window=main server_pid=4100".
std::string TraceEvent(const std::string& traceLine);
// The process that wrote a trace line, as its pid= field holds it.
std::string TraceWriter(const std::string& traceLine);

// The value of " key=" in a log line: up to the next blank, or the rest for line= and title=.
std::string FieldOf(const std::string& line, const std::string& key);
// The t= field of a log line; a missing one fails the test and reads as -1.
long long TimeOf(const std::string& logLine);

// Wine's Unix path for a Windows path, through Wine's own export; empty when
// not under Wine.
std::string WineUnixPath(const std::wstring& path);

// Starts a Unix program such as \bin\ln (Wine starts those too). Its handle
// cannot be waited on, and the start may even report failure, so the caller
// watches for the effect.
void RunUnix(const std::wstring& program, const std::wstring& arguments);
