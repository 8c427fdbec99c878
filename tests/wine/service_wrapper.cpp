// A tool of the Wine tests: a service that runs a program as its child, the
// way the common service wrappers run a server that is no service itself.
//
//   service_wrapper.exe PROGRAM [ARGUMENTS...]
//
// Registered as the binPath of a SERVICE_WIN32_OWN_PROCESS service, it starts
// PROGRAM with the argument text that follows it, in PROGRAM's folder, and
// reports RUNNING. When the program exits without a stop control, it starts
// it again after kThrottleMs. On a stop control it asks the program to end by
// a WM_CLOSE to each of its top-level windows, waits for it up to
// kStopWaitMs, ends it by force when it is still there, and then ends every
// process still running that descends from it and was born after its parent,
// before it reports STOPPED. Started by hand, it logs that and exits with 1.
//
// Each step goes to wrapper.log beside the executable, one line each,
// key=value with the wrapper's pid= and t= (SteadyMs, the clock of
// standin.log): start, usage, no-service-manager, service-failed,
// program-start, program-start-failed, running, program-exit, stop,
// close-windows, program-ended, terminate, end-descendant, stopped.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/module.h"
#include "support/text.h"
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/process.h"

namespace {

// A program that keeps ending is started again this long after its end, as
// the common wrappers throttle restarts.
constexpr DWORD kThrottleMs = 500;
// How long a stop waits for the program after its close requests before it
// ends the program by force.
constexpr DWORD kStopWaitMs = 25000;
// What a stop may take in all, as told to the service control manager.
constexpr DWORD kStopWaitHintMs = kStopWaitMs + 5000;

std::string Field(const std::string& key, long long value) {
  return " " + key + "=" + std::to_string(value);
}

void Log(const std::string& event, const std::string& fields = "") {
  static const std::wstring path = ModuleFolder() + L"wrapper.log";
  AppendFileBytes(path, event + Field("pid", GetCurrentProcessId()) +
                            Field("t", static_cast<long long>(SteadyMs())) + fields + "\n");
}

// One argument of a command line as Windows splits the program's name off:
// quoted up to the next quote, else up to a blank.
const wchar_t* SkipToken(const wchar_t* at) {
  if (*at == L'"') {
    ++at;
    while (*at && *at != L'"') ++at;
    return *at ? at + 1 : at;
  }
  while (*at && *at != L' ' && *at != L'\t') ++at;
  return at;
}

const wchar_t* SkipBlanks(const wchar_t* at) {
  while (*at == L' ' || *at == L'\t') ++at;
  return at;
}

// The program and its argument text as they stand on this command line, so
// that the program gets its argument text unchanged.
bool ReadCommandLine(std::wstring* program, std::wstring* arguments) {
  const wchar_t* at = SkipBlanks(SkipToken(GetCommandLineW()));
  const wchar_t* end = SkipToken(at);
  *program =
      at[0] == L'"' ? std::wstring(at + 1, end[-1] == L'"' ? end - 1 : end) : std::wstring(at, end);
  *arguments = SkipBlanks(end);
  return !program->empty();
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

struct Wrapper {
  std::wstring program, arguments;
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS status{};
  UniqueHandle stopAsked{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};
Wrapper g_wrapper;
SRWLOCK g_statusLock = SRWLOCK_INIT;  // the dispatcher's thread reports too

void ReportStatus(DWORD state) {
  AcquireSRWLockExclusive(&g_statusLock);
  SERVICE_STATUS& status = g_wrapper.status;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  status.dwCheckPoint = pending ? status.dwCheckPoint + 1 : 0;
  status.dwWaitHint = pending ? kStopWaitHintMs : 0;
  SetServiceStatus(g_wrapper.handle, &status);
  ReleaseSRWLockExclusive(&g_statusLock);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
  if (control != SERVICE_CONTROL_STOP) return ERROR_CALL_NOT_IMPLEMENTED;
  ReportStatus(SERVICE_STOP_PENDING);
  Log("stop");
  SetEvent(g_wrapper.stopAsked.get());
  return NO_ERROR;
}

ProcessHandles StartProgram() {
  const std::wstring folder = FolderOf(g_wrapper.program);
  ProcessHandles program =
      StartProcess(g_wrapper.program, g_wrapper.arguments,
                   {.currentFolder = folder.empty() ? nullptr : folder.c_str()});
  if (program) {
    Log("program-start", Field("program", program.id));
  } else {
    Log("program-start-failed", Field("error", program.error));
  }
  return program;
}

struct WindowsOf {
  DWORD process = 0;
  int closed = 0;
};

BOOL CALLBACK CloseIfOwned(HWND window, LPARAM param) {
  auto* of = reinterpret_cast<WindowsOf*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == of->process && PostMessageW(window, WM_CLOSE, 0, 0)) ++of->closed;
  return TRUE;
}

struct Member {
  DWORD id;
  std::optional<std::uint64_t> born;
  UniqueHandle process;  // held, so that its pid is not handed out again meanwhile
};

// Ends what the program left running: each process whose parent is the
// program or one of these, born no earlier than that parent, so that a
// process that got a freed pid again is not taken for a child.
void EndDescendants(const ProcessHandles& program) {
  std::vector<Member> family;
  family.push_back({program.id, ProcessStartTime(program.process.get()), UniqueHandle()});
  const std::vector<PROCESSENTRY32W> entries = RunningProcesses();
  const auto known = [&](DWORD id) {
    for (const Member& member : family) {
      if (member.id == id) return true;
    }
    return false;
  };
  for (std::size_t parent = 0; parent < family.size(); ++parent) {
    for (const PROCESSENTRY32W& candidate : entries) {
      if (candidate.th32ParentProcessID != family[parent].id || known(candidate.th32ProcessID))
        continue;
      UniqueHandle process(
          OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                      candidate.th32ProcessID));
      const std::optional<std::uint64_t> born = ProcessStartTime(process.get());
      if (born && family[parent].born && *born >= *family[parent].born)
        family.push_back({candidate.th32ProcessID, born, std::move(process)});
    }
  }
  for (std::size_t i = 1; i < family.size(); ++i) {
    if (WaitForSingleObject(family[i].process.get(), 0) != WAIT_TIMEOUT) continue;
    TerminateProcess(family[i].process.get(), 1);
    WaitForSingleObject(family[i].process.get(), 5000);
    Log("end-descendant", Field("process", family[i].id));
  }
}

void EndProgram(const ProcessHandles& program) {
  if (!program) return;
  if (WaitForSingleObject(program.process.get(), 0) == WAIT_TIMEOUT) {
    WindowsOf windows{program.id};
    EnumWindows(CloseIfOwned, reinterpret_cast<LPARAM>(&windows));
    Log("close-windows", Field("program", program.id) + Field("windows", windows.closed));
    if (WaitForSingleObject(program.process.get(), kStopWaitMs) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(program.process.get(), &code);
      Log("program-ended", Field("program", program.id) + Field("code", code));
    } else {
      TerminateProcess(program.process.get(), 1);
      WaitForSingleObject(program.process.get(), 5000);
      Log("terminate", Field("program", program.id));
    }
  }
  EndDescendants(program);
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  g_wrapper.handle = RegisterServiceCtrlHandlerExW(argc ? argv[0] : L"", Control, nullptr);
  if (!g_wrapper.handle) {
    Log("service-failed", Field("error", GetLastError()));
    ExitProcess(1);
  }
  ReportStatus(SERVICE_START_PENDING);
  // The latest run, kept after its end until the next start, so that a stop
  // meanwhile still ends what it left.
  ProcessHandles program = StartProgram();
  ReportStatus(SERVICE_RUNNING);
  Log("running");
  const HANDLE stop = g_wrapper.stopAsked.get();
  for (;;) {
    if (program && WaitForSingleObject(program.process.get(), 0) == WAIT_TIMEOUT) {
      const HANDLE waits[] = {stop, program.process.get()};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) break;
      DWORD code = 0;
      GetExitCodeProcess(program.process.get(), &code);
      Log("program-exit", Field("program", program.id) + Field("code", code));
    }
    if (WaitForSingleObject(stop, kThrottleMs) == WAIT_OBJECT_0) break;
    ProcessHandles next = StartProgram();
    if (next) program = std::move(next);
  }
  EndProgram(program);
  Log("stopped");
  ReportStatus(SERVICE_STOPPED);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Log("start", " line=" + ToUtf8(GetCommandLineW()));
  if (!ReadCommandLine(&g_wrapper.program, &g_wrapper.arguments)) {
    Log("usage");
    return 1;
  }
  wchar_t name[] = L"";  // ignored for an own-process service
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return 0;
  Log("no-service-manager", Field("error", GetLastError()));
  return 1;
}
