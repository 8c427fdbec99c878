// Stand-in for the Ardentel server, copied into a test layout as Ardentel.exe.
//
//   Ardentel.exe /1 | /NT  [/service-only] [/close-delay:MS] [/exit-delay:MS] [/port:N]
//                [/plugin-job | /plugin-job-no-breakaway | /plugin-job-no-kill]
//                [/message-box] [/hang] [/exit-hang] [/main-closes-all]
//                [/service [/service-no-stop]]
//
// "/1" owns the main window "Ardentel"; "/NT" also owns "Ardentel - NT
// Service"; "/service-only" keeps just the service window. Each start and
// each WM_CLOSE is appended to standin.log beside the executable (free text
// last: line=, title=), a close together with the bytes
// plugins\kestrin\include.aqx held at that moment, so a test can check what
// the server would have delivered. "/close-delay:MS" slows each close.
//
// Like a real server it runs once per folder: it holds a single-instance lock
// and its port until its process ends, and a copy started meanwhile logs
// "already-running" and exits with no window. Once its last window is gone
// it stops its plugin system, ending every plugin run it started that still
// runs, and then lives on for "/exit-delay:MS" (kept in standin.exit-delay
// beside it, read at that moment, so a restarted server gets it too) before
// it lets go of the port and the lock.
//
// It also serves a web page for the plugin (web_server.h) on 127.0.0.1, on the
// port of "/port:N", else of the file standin.port beside the executable, else
// 8080; port 0 serves nothing. "/port:N" is written to standin.port, so that a
// restarted server, which gets only "/1" or "/NT", keeps the port. A server
// that cannot get its port says so in the log and exits, like a real one, so
// that no window titled "Ardentel" stays behind with no server in it. What it
// does goes to its console as well.
//
// "/plugin-job" runs the plugins in a job that ends every process in it when
// the server closes it, on its way out once its windows are gone, and that
// lets a plugin start a program outside it; "/plugin-job-no-breakaway" in one
// that does not; "/plugin-job-no-kill" in one that a server keeps for
// accounting or limits only, which neither ends its processes nor lets them
// out. "/message-box" shows, soon after the start, a message box
// captioned "Ardentel" and owned by the main window, in front of it, as a
// server does to say that a newer version is out; a WM_CLOSE that reaches
// the box itself is logged as "box-close".
//
// "/main-closes-all" closes its service window too when its main window is
// closed, as a server that quits from its main window.
// "/hang" gets its window thread stuck for good soon after the start, as on
// a dead network share or a lock: its windows answer nothing, not even a
// close, while its web part, on a thread of its own, still serves.
// "/exit-hang" never ends once its windows are gone: stuck on its way out,
// it holds its port and lock for good. Neither is saved for a restart.
//
// Each start reads standin.start beside the executable, if there is one, as a
// server reads its settings: "exit CODE" logs "exit ... code=CODE" and ends
// at once with that code, as a server with a broken setting or a half-copied
// update does; "windows-after MS" takes its lock and shows its windows MS
// later, as a server that loads its shares first; "no-window" takes its lock
// and port and never shows a window, as one that hangs on its way up.
//
// "/service" runs it as a Windows service of its own process, as the binPath
// of one: its service thread reports START_PENDING and RUNNING
// ("service-running") and then lives the server's whole life as above, every
// other switch included. A stop control ("service-stop") reports
// STOP_PENDING and posts WM_CLOSE to each of its windows, as a real server's
// handler does, so that it goes its usual way out; only once that is done,
// exit delay and all, does it report STOPPED ("service-stopped"), and it
// holds its lock until its process has ended, a moment later. A stop that
// finds no window, or a window thread that answers none, leaves it
// stopping. "/service-no-stop" names no control it accepts, so the service
// manager refuses a stop, as for a service that cannot stop right now; a
// control that reaches it anyway is refused and logged ("service-refused").
// Started by hand, it logs "no-service-manager ... error=1063" and runs as
// the plain program. A service's windows are in the services' window
// station, which only processes there see.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "output.h"
#include "support/files.h"
#include "support/module.h"
#include "support/text.h"
#include "web_server.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/path_mutex.h"

namespace {

constexpr unsigned short kDefaultPort = 8080;

constexpr UINT kNoPortMessage = WM_APP + 1;   // to the main thread: the port could not be had
constexpr UINT kShowBoxMessage = WM_APP + 2;  // to the main window: show the message box

std::vector<HWND> g_windows;  // made before the web part starts, only ever shrinks to empty
// The service's control handler reads g_windows from the dispatcher's thread.
SRWLOCK g_windowsLock = SRWLOCK_INIT;
int g_openWindows = 0;
DWORD g_mainThread = 0;
DWORD g_closeDelayMs = 0;
bool g_mainClosesAll = false;
HWND g_mainWindow = nullptr;

const std::wstring& ExeDir() {
  static const std::wstring dir = ModuleFolder();
  return dir;
}

std::string Now() { return std::to_string(LogMs()); }

std::string ResponseHex() {
  bool exists = false;
  const std::string bytes = ReadFileBytes(ExeDir() + L"plugins\\kestrin\\include.aqx", &exists);
  if (!exists) return "none";
  return bytes.empty() ? "empty" : ToHex(bytes);
}

// Sees every message the box's thread hands to a window procedure.
LRESULT CALLBACK NoteBoxClose(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
  char className[16] = "";
  if (code == HC_ACTION && message->message == WM_CLOSE &&
      GetClassNameA(message->hwnd, className, sizeof className) &&
      lstrcmpA(className, "#32770") == 0) {
    Log("box-close pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now());
    Say("close request for the message box");
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void ShowMessageBox(HWND owner) {
  const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, NoteBoxClose, nullptr, GetCurrentThreadId());
  Log("box-shown pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now());
  const int answer = MessageBoxW(owner, L"A newer version of Ardentel is out. Download it now?",
                                 L"Ardentel", MB_OKCANCEL | MB_ICONINFORMATION);
  if (hook) UnhookWindowsHookEx(hook);
  Log("box-ended pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now() +
      " answer=" + std::to_string(answer));
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: {
      char title[256];
      GetWindowTextA(hwnd, title, sizeof title);
      const bool sent = (InSendMessageEx(nullptr) & ISMEX_SEND) != 0;
      Log("close pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now() +
          " sent=" + (sent ? "1" : "0") + " response=" + ResponseHex() + " title=" + title);
      Say(std::string("close request for window \"") + title + "\"" +
          (sent ? " (sent by another program)" : ""));
      if (g_closeDelayMs) Sleep(g_closeDelayMs);
      if (g_mainClosesAll && hwnd == g_mainWindow) {
        for (const HWND window : g_windows) {
          if (IsWindow(window)) DestroyWindow(window);
        }
        return 0;
      }
      DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      if (--g_openWindows == 0) {
        // At once, while whoever closed the last window may still wait for it.
        StopPlugins();
        PostQuitMessage(0);
      }
      return 0;
    case kShowBoxMessage:
      ShowMessageBox(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

HWND MakeWindow(const wchar_t* title) {
  const HWND window = CreateWindowExW(0, L"ArdentelStandin", title, WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                      80, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return nullptr;
  AcquireSRWLockExclusive(&g_windowsLock);
  g_windows.push_back(window);
  ReleaseSRWLockExclusive(&g_windowsLock);
  ++g_openWindows;
  return window;
}

// Called by the web part's thread when the port stays taken.
void NoPort() { PostThreadMessageW(g_mainThread, kNoPortMessage, 0, 0); }

std::wstring ArgumentText() {
  int argc = 0;
  const std::wstring line = GetCommandLineW();
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
  std::wstring args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
  LocalFree(argv);
  return args;
}

bool ParsePort(const std::wstring& text, unsigned short* port) {
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(text.c_str(), &end, 10);
  while (end && (*end == L' ' || *end == L'\r' || *end == L'\n' || *end == L'\t')) ++end;
  if (end == text.c_str() || (end && *end) || value > 65535) return false;
  *port = static_cast<unsigned short>(value);
  return true;
}

// "/port:N" wins and is remembered in standin.port for the next start.
unsigned short ChoosePort(const std::wstring& args) {
  const std::wstring file = ExeDir() + L"standin.port";
  unsigned short port = kDefaultPort;
  const std::size_t option = args.find(L" /port:");
  if (option != std::wstring::npos) {
    const std::size_t from = option + 7;
    if (ParsePort(args.substr(from, args.find(L' ', from) - from), &port)) {
      WriteFileBytes(file, std::to_string(port) + "\r\n");
      return port;
    }
    Say("ignoring a bad /port: option");
  }
  bool exists = false;
  const std::string text = ReadFileBytes(file, &exists);
  if (exists && !ParsePort(std::wstring(text.begin(), text.end()), &port)) {
    Say("ignoring standin.port, which holds no port number");
    port = kDefaultPort;
  }
  return port;
}

// One server per folder, as a real server is one per installation; the name
// holds the folder, so that test layouts side by side do not see each other.
UniqueHandle SingleInstanceLock(bool* alreadyRunning) {
  return PathMutex(L"ArdentelStandin", ExeDir(), alreadyRunning);
}

DWORD ParseMs(const std::wstring& text) { return std::wcstoul(text.c_str(), nullptr, 10); }

// "/exit-delay:MS" is remembered in standin.exit-delay, which is read when
// the server is on its way out.
void SaveExitDelay(const std::wstring& args) {
  const std::size_t option = args.find(L" /exit-delay:");
  if (option == std::wstring::npos) return;
  WriteFileBytes(ExeDir() + L"standin.exit-delay",
                 std::to_string(ParseMs(args.substr(option + 13))) + "\r\n");
}

DWORD ExitDelayMs() {
  const std::string text = ReadFileBytes(ExeDir() + L"standin.exit-delay");
  return ParseMs(std::wstring(text.begin(), text.end()));
}

struct StartSetting {
  enum { kNormal, kExit, kWindowsAfter, kNoWindow } how = kNormal;
  DWORD value = 0;  // the exit code, or the ms before the windows
};

StartSetting ReadStartSetting() {
  const std::string text = ReadFileBytes(ExeDir() + L"standin.start");
  const std::wstring setting(text.begin(), text.end());
  if (setting.rfind(L"exit ", 0) == 0) return {StartSetting::kExit, ParseMs(setting.substr(5))};
  if (setting.rfind(L"windows-after ", 0) == 0)
    return {StartSetting::kWindowsAfter, ParseMs(setting.substr(14))};
  if (setting.rfind(L"no-window", 0) == 0) return {StartSetting::kNoWindow};
  return {};
}

// Held from the start until the process ends, as a real server holds its
// lock: a service that reported STOPPED may still hold it for a while.
UniqueHandle g_lock;

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

// The server's life from reading its settings to its exit, on the thread
// that called it: the program's main thread, or the service's.
int RunServer(HINSTANCE instance, const std::wstring& args) {
  const StartSetting setting = ReadStartSetting();
  if (setting.how == StartSetting::kExit) {
    Say("exiting: standin.start says so");
    Log("exit pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now() +
        " code=" + std::to_string(setting.value) + " reason=setting");
    return static_cast<int>(setting.value);
  }

  bool alreadyRunning = false;
  g_lock = SingleInstanceLock(&alreadyRunning);
  if (alreadyRunning) {
    Say("exiting: another server runs from this folder");
    Log("already-running pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now());
    return 2;
  }

  SaveExitDelay(args);
  const bool nt = args.find(L" /NT ") != std::wstring::npos;
  const bool serviceOnly = args.find(L" /service-only ") != std::wstring::npos;
  const std::size_t delay = args.find(L" /close-delay:");
  if (delay != std::wstring::npos) g_closeDelayMs = ParseMs(args.substr(delay + 14));
  g_mainClosesAll = args.find(L" /main-closes-all ") != std::wstring::npos;

  WNDCLASSW wc{};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"ArdentelStandin";
  RegisterClassW(&wc);
  if (setting.how == StartSetting::kWindowsAfter) {
    Say("showing the windows in " + std::to_string(setting.value) + " ms");
    Sleep(setting.value);
  }
  const bool windows = setting.how != StartSetting::kNoWindow;
  const HWND main = serviceOnly || !windows ? nullptr : MakeWindow(L"Ardentel");
  g_mainWindow = main;
  if ((nt || serviceOnly) && windows) MakeWindow(L"Ardentel - NT Service");
  if (main && args.find(L" /message-box ") != std::wstring::npos)
    PostMessageW(main, kShowBoxMessage, 0, 0);
  if (args.find(L" /plugin-job ") != std::wstring::npos)
    RunPluginsInJob(PluginJob::kKillOnCloseWithBreakaway);
  if (args.find(L" /plugin-job-no-breakaway ") != std::wstring::npos)
    RunPluginsInJob(PluginJob::kKillOnClose);
  if (args.find(L" /plugin-job-no-kill ") != std::wstring::npos)
    RunPluginsInJob(PluginJob::kAccountingOnly);
  Say("started: " + ToUtf8(GetCommandLineW()));
  g_mainThread = GetCurrentThreadId();
  const unsigned short port = ChoosePort(args);
  if (port)
    StartWebServer(port, NoPort);
  else
    Say("port 0: serving no web page");

  if (args.find(L" /hang ") != std::wstring::npos) {
    Say("window thread stuck: no window answers from now on");
    Log("hang pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now());
    Sleep(INFINITE);
  }

  bool gaveUp = false;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!msg.hwnd && msg.message == kNoPortMessage) {
      gaveUp = true;
      Say("exiting: another server has the port");
      for (const HWND window : g_windows) DestroyWindow(window);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (!gaveUp && args.find(L" /exit-hang ") != std::wstring::npos) {
    // Its plugins are ended, its port and lock still held, and it goes no further.
    Say("all windows closed; stuck on the way out for good");
    Log("linger pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now() + " ms=forever");
    Sleep(INFINITE);
  }
  const DWORD exitDelayMs = gaveUp ? 0 : ExitDelayMs();
  if (exitDelayMs) {
    // Finishing its work, still holding the port and the lock.
    Say("all windows closed; exiting in " + std::to_string(exitDelayMs) + " ms");
    Log("linger pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now() +
        " ms=" + std::to_string(exitDelayMs));
    Sleep(exitDelayMs);
  }
  StopWebServer();
  if (!gaveUp) Say("all windows closed, exiting");
  Log("exit pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now() +
      (gaveUp ? " reason=no-port" : ""));
  return gaveUp ? 1 : 0;
}

// As a service: the state the service control manager was last told, which
// the dispatcher's thread and the service's thread both report.
struct Service {
  HINSTANCE instance = nullptr;
  std::wstring args;
  bool acceptsStop = true;
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS status{};
  int exitCode = 0;
};
Service g_service;
SRWLOCK g_serviceLock = SRWLOCK_INIT;

// The wait a real server names while it starts or stops; its checkpoint
// moves on with each report.
constexpr DWORD kPendingWaitHintMs = 30000;

void ReportStatus(DWORD state, int exitCode = 0) {
  AcquireSRWLockExclusive(&g_serviceLock);
  SERVICE_STATUS& status = g_service.status;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING && g_service.acceptsStop ? SERVICE_ACCEPT_STOP : 0;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  status.dwCheckPoint = pending ? status.dwCheckPoint + 1 : 0;
  status.dwWaitHint = pending ? kPendingWaitHintMs : 0;
  status.dwWin32ExitCode = exitCode ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
  status.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
  SetServiceStatus(g_service.handle, &status);
  ReleaseSRWLockExclusive(&g_serviceLock);
}

// On the dispatcher's thread. A stop closes the windows the way their close
// boxes would, so the usual way out runs: plugins ended, exit delay, port
// and lock let go.
DWORD WINAPI ServiceControl(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
  if (control != SERVICE_CONTROL_STOP || !g_service.acceptsStop) {
    Log("service-refused pid=" + Pid() + " t=" + Now() + " control=" + std::to_string(control));
    return ERROR_CALL_NOT_IMPLEMENTED;
  }
  ReportStatus(SERVICE_STOP_PENDING);
  Log("service-stop pid=" + Pid() + " t=" + Now());
  Say("service stop: closing the windows");
  AcquireSRWLockShared(&g_windowsLock);
  const std::vector<HWND> windows = g_windows;
  ReleaseSRWLockShared(&g_windowsLock);
  for (const HWND window : windows) {
    if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  g_service.handle = RegisterServiceCtrlHandlerExW(argc ? argv[0] : L"", ServiceControl, nullptr);
  if (!g_service.handle) {
    // With no handle it cannot even say that it stopped.
    Log("service-failed pid=" + Pid() + " t=" + Now() + " error=" + std::to_string(GetLastError()));
    ExitProcess(1);
  }
  ReportStatus(SERVICE_START_PENDING);
  ReportStatus(SERVICE_RUNNING);
  Log("service-running pid=" + Pid() + " t=" + Now() +
      " accepts=" + (g_service.acceptsStop ? "stop" : "none"));
  g_service.exitCode = RunServer(g_service.instance, g_service.args);
  Log("service-stopped pid=" + Pid() + " t=" + Now() +
      " code=" + std::to_string(g_service.exitCode));
  ReportStatus(SERVICE_STOPPED, g_service.exitCode);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::wstring line = GetCommandLineW();
  // The raw command line shows whether the starter quoted the path.
  // job=1 when it was itself started inside a job.
  BOOL inJob = FALSE;
  IsProcessInJob(GetCurrentProcess(), nullptr, &inJob);
  Log("start pid=" + std::to_string(GetCurrentProcessId()) + " t=" + Now() +
      " job=" + (inJob ? "1" : "0") + " line=" + ToUtf8(line));

  const std::wstring args = L" " + ArgumentText() + L" ";
  if (args.find(L" /service ") == std::wstring::npos) return RunServer(instance, args);

  g_service.instance = instance;
  g_service.args = args;
  g_service.acceptsStop = args.find(L" /service-no-stop ") == std::wstring::npos;
  wchar_t name[] = L"";  // ignored for an own-process service
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return g_service.exitCode;
  const DWORD error = GetLastError();
  Log("no-service-manager pid=" + Pid() + " t=" + Now() + " error=" + std::to_string(error));
  if (error != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return 1;
  // Started by hand: the plain program, as a real server's service build run from a prompt.
  Say("not started by the service manager; running as a program");
  return RunServer(instance, args);
}
