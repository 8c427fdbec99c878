// Times Kestrin.exe from inside Wine, so the Linux-side start of Wine stays
// out of the figures.
//
//   driver.exe panel PAIRS | stop RUNS | restart RUNS [EXIT_DELAY_MS]
//
// Lays out <temp>\host\ with the stand-in server as Ardentel.exe, Kestrin.exe
// in plugins\kestrin\ and minimal.exe in plugins\minimal\, all taken from the
// build folder (the parent of this program's folder). Then:
// - panel: runs Kestrin.exe and minimal.exe in turn (A B A B ...), PAIRS
//   times each, while the host's windows exist, and reports the wall time
//   per run from process creation to its end;
// - stop: RUNS times, starts the host, runs "action=Stop" and reports how far
//   past 3.000 s after the response write the close request reached the
//   host (file time and the stand-in's log, mapped onto one clock), and the
//   process's own CPU time;
// - restart: RUNS times, starts a host that lives on for EXIT_DELAY_MS
//   (default 1000) after its windows are gone, runs "action=Restart" and
//   reports how long after the old host's process ended the new one was
//   started, and the waiter's life and CPU time by GetProcessTimes (which
//   Wine does not count reliably; bench/run adds the Linux figure).
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/module.h"
#include "support/tree.h"
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/process.h"
#include "win32/system_functions.h"

namespace {

double FileTimeMs(const FILETIME& t) {
  return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                             t.dwLowDateTime) /
         10000.0;
}

struct Run {
  bool ok = false;
  double wallMs = 0;
  double cpuMs = 0;  // user + kernel
  double startMs = 0;
  double grewMs = -1;  // when the watched file first had the watched size
};

// Every program runs with its standard handles on NUL, so what the stand-in
// says stays out of the output and no program waits on a console.
UniqueHandle Start(const std::wstring& exe, const std::wstring& arguments) {
  static const UniqueHandle nul = [] {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return UniqueHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                    nullptr));
  }();
  return std::move(StartProcess(exe, arguments, {.standardHandles = nul.get()}).process);
}

// With a watched file, polls it without pause until it has `size` bytes, so
// the moment of a write is known to a fraction of a millisecond.
Run RunOnce(const std::wstring& exe, const std::wstring& arguments,
            const std::wstring& watched = L"", DWORD size = 0) {
  Run r;
  r.startMs = SteadyMs();
  const UniqueHandle process = Start(exe, arguments);
  const HANDLE p = process.get();
  if (!p) return r;
  while (!watched.empty() && SteadyMs() - r.startMs < 2000) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(watched.c_str(), GetFileExInfoStandard, &data) &&
        data.nFileSizeLow == size) {
      r.grewMs = SteadyMs();
      break;
    }
  }
  r.ok = WaitForSingleObject(p, 30000) == WAIT_OBJECT_0;
  r.wallMs = SteadyMs() - r.startMs;
  if (!r.ok) TerminateProcess(p, 99);
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(p, &created, &exited, &kernel, &user))
    r.cpuMs = FileTimeMs(kernel) + FileTimeMs(user);
  return r;
}

// Generous: the first start of a freshly copied program can take seconds.
bool WaitForWindow(const char* title, bool present) {
  for (int i = 0; i < 3000; ++i) {
    if ((FindWindowA(nullptr, title) != nullptr) == present) return true;
    Sleep(10);
  }
  return false;
}

const char kStopMessage[] = "Ardentel has already exited.\r\n";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The counter time of the last line of standin.log that starts with `kind `, or -1.
long long LastLogMs(const std::wstring& log, const std::string& kind) {
  std::istringstream in(ReadFileBytes(log));
  long long t = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kind + " ", 0) != 0) continue;
    const std::size_t at = line.find(" t=");
    if (at != std::string::npos) t = std::stoll(line.substr(at + 3));
  }
  return t;
}

// The folders of one benchmark run.
std::wstring root, host, kestrin, minimal;

bool LayOut() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  root = std::wstring(temp) + L"kestrin-bench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  host = root + L"host\\";
  kestrin = host + L"plugins\\kestrin\\Kestrin.exe";
  minimal = host + L"plugins\\minimal\\minimal.exe";
  const std::wstring build = ModuleFolder() + L"..\\";
  for (const std::wstring& dir : {root, host, host + L"plugins\\", host + L"plugins\\kestrin\\",
                                  host + L"plugins\\minimal\\"}) {
    CreateDirectoryW(dir.c_str(), nullptr);
  }
  if (!CopyFileW((build + L"Kestrin.exe").c_str(), kestrin.c_str(), FALSE) ||
      !CopyFileW((ModuleFolder() + L"minimal.exe").c_str(), minimal.c_str(), FALSE) ||
      !CopyFileW((build + L"standin.exe").c_str(), (host + L"Ardentel.exe").c_str(), FALSE)) {
    std::printf("cannot lay out %ls\n", root.c_str());
    return false;
  }
  WriteFileBytes(host + L"standin.port", "0\r\n");  // windows only, no web page
  return true;
}

bool PanelRoute(int pairs) {
  if (FindWindowA(nullptr, "Ardentel") || FindWindowA(nullptr, "Ardentel - NT Service")) {
    std::printf("a host window exists already; end that server first\n");
    return false;
  }
  // Panel route, with both host windows present as in normal use.
  const double serverStart = SteadyMs();
  const UniqueHandle serverProcess = Start(host + L"Ardentel.exe", L"/NT");
  const HANDLE server = serverProcess.get();
  if (!server || !WaitForWindow("Ardentel", true) ||
      !WaitForWindow("Ardentel - NT Service", true)) {
    std::printf("the stand-in server did not start\n");
    if (server) TerminateProcess(server, 0);
    return false;
  }
  std::printf("(the stand-in server's first start took %.0f ms)\n", SteadyMs() - serverStart);
  for (int i = 0; i < 3; ++i) {  // warm the file cache and Wine's own start
    RunOnce(kestrin, L"");
    RunOnce(minimal, L"");
  }
  std::vector<double> a, b, ratio;
  for (int i = 0; i < pairs; ++i) {
    const Run ra = RunOnce(kestrin, L"page=1");
    const Run rb = RunOnce(minimal, L"page=1");
    if (!ra.ok || !rb.ok) {
      std::printf("a run did not end\n");
      TerminateProcess(server, 0);
      return false;
    }
    a.push_back(ra.wallMs);
    b.push_back(rb.wallMs);
    ratio.push_back(ra.wallMs / rb.wallMs);
  }
  const bool panelWritten =
      ReadFileBytes(host + L"plugins\\kestrin\\include.aqx").find("<table") == 0;
  TerminateProcess(server, 0);
  WaitForSingleObject(server, 5000);
  WaitForWindow("Ardentel", false);

  std::printf("panel route, %d pairs run in turn (Kestrin.exe, minimal.exe), wall time per run:\n",
              pairs);
  std::printf("  Kestrin.exe   median %6.1f ms   p10 %6.1f   p90 %6.1f%s\n", Median(a),
              Quantile(a, 0.1), Quantile(a, 0.9), panelWritten ? "" : "   (panel NOT written!)");
  std::printf("  minimal.exe   median %6.1f ms   p10 %6.1f   p90 %6.1f\n", Median(b),
              Quantile(b, 0.1), Quantile(b, 0.9));
  std::printf("  ratio Kestrin/minimal, median of pairs %.3fx   (p10 %.3fx, p90 %.3fx)\n",
              Median(ratio), Quantile(ratio, 0.1), Quantile(ratio, 0.9));
  return true;
}

bool StopRoute(int stopRuns) {
  // Stop route: a fresh host each time, since the stop closes it.
  std::vector<double> past, cpu, wall;
  for (int i = 0; i < stopRuns; ++i) {
    DeleteFileW((host + L"standin.log").c_str());
    const UniqueHandle serverProcess = Start(host + L"Ardentel.exe", L"/1");
    const HANDLE h = serverProcess.get();
    if (!h || !WaitForWindow("Ardentel", true)) {
      std::printf("the stand-in server did not start\n");
      if (h) TerminateProcess(h, 0);
      return false;
    }
    const std::wstring response = host + L"plugins\\kestrin\\include.aqx";
    WriteFileBytes(response, "old\r\n");
    const Run r = RunOnce(kestrin, L"action=Stop", response, sizeof kStopMessage - 1);
    if (WaitForSingleObject(h, 5000) != WAIT_OBJECT_0) TerminateProcess(h, 0);
    const long long closeMs = LastLogMs(host + L"standin.log", "close");
    if (!r.ok || closeMs < 0 || r.grewMs < 0) {
      std::printf("stop run %d failed\n", i + 1);
      return false;
    }
    past.push_back(static_cast<double>(closeMs) - r.grewMs - 3000.0);
    cpu.push_back(r.cpuMs);
    wall.push_back(r.wallMs);
  }
  std::printf("stop route, %d runs:\n", stopRuns);
  std::printf(
      "  close request past 3.000 s after the response write was seen: median %.1f ms"
      "   (min %.1f, max %.1f)\n",
      Median(past), Quantile(past, 0), Quantile(past, 1));
  std::printf("  Kestrin.exe wall time %.0f ms; CPU time by GetProcessTimes %.0f ms (median)\n",
              Median(wall), Median(cpu));
  std::vector<double> bind;
  for (int i = 0; i < 5; ++i) {
    const UniqueHandle p = Start(ModuleFolder() + L"driver.exe", L"bind");
    DWORD us = 0;
    if (p && WaitForSingleObject(p.get(), 10000) == WAIT_OBJECT_0) GetExitCodeProcess(p.get(), &us);
    bind.push_back(us / 1000.0);
  }
  // Kestrin binds the tick counter before its write, so this falls outside the figure above.
  std::printf(
      "  binding timeGetTime (winmm.dll from the system folder) in a fresh process: median %.1f "
      "ms\n",
      Median(bind));
  return true;
}

// The process that `parent` started, opened to be waited on and timed.
UniqueHandle ChildOf(DWORD parent) {
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent)
      return UniqueHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE,
                                      FALSE, entry.th32ProcessID));
  }
  return UniqueHandle();
}

// The server process that owns the window, opened to be timed and ended.
UniqueHandle ServerOfWindow(const char* title) {
  const HWND window = FindWindowA(nullptr, title);
  DWORD pid = 0;
  if (window) GetWindowThreadProcessId(window, &pid);
  return UniqueHandle(
      pid ? OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid)
          : nullptr);
}

// RUNS restarts of a host that lives exitDelayMs past its windows.
bool RestartRoute(int runs, int exitDelayMs) {
  std::vector<double> after, waiterCpu, waited;
  for (int i = 0; i < runs; ++i) {
    const UniqueHandle server =
        Start(host + L"Ardentel.exe", L"/1 /exit-delay:" + std::to_wstring(exitDelayMs));
    if (!server || !WaitForWindow("Ardentel", true)) {
      std::printf("the stand-in server did not start\n");
      return false;
    }
    const ProcessHandles plugin = StartProcess(kestrin, L"action=Restart");
    if (!plugin || WaitForSingleObject(plugin.process.get(), 30000) != WAIT_OBJECT_0) {
      std::printf("restart run %d did not end\n", i + 1);
      return false;
    }
    // The waiter is the restart's own child, so the server's end of its plugins spares it.
    const UniqueHandle waiter = ChildOf(plugin.id);
    const bool ended = WaitForSingleObject(server.get(), 30000) == WAIT_OBJECT_0;
    const bool waiterEnded = waiter && WaitForSingleObject(waiter.get(), 30000) == WAIT_OBJECT_0;
    const bool started = WaitForWindow("Ardentel", true);
    const UniqueHandle next = ServerOfWindow("Ardentel");
    FILETIME created, exited, kernel, user, nextCreated, oldExited;
    const bool timed = ended && waiterEnded && started && next &&
                       GetProcessTimes(server.get(), &created, &oldExited, &kernel, &user) &&
                       GetProcessTimes(next.get(), &nextCreated, &exited, &kernel, &user) &&
                       GetProcessTimes(waiter.get(), &created, &exited, &kernel, &user);
    if (next) {
      TerminateProcess(next.get(), 0);
      WaitForSingleObject(next.get(), 5000);
    }
    if (!timed) {
      std::printf("restart run %d failed (old host ended %d, waiter %d, new host %d)\n", i + 1,
                  ended, waiterEnded, started);
      return false;
    }
    after.push_back(FileTimeMs(nextCreated) - FileTimeMs(oldExited));
    waiterCpu.push_back(FileTimeMs(kernel) + FileTimeMs(user));
    waited.push_back(FileTimeMs(exited) - FileTimeMs(created));
  }
  std::printf("restart route, %d runs, a host that lives %d ms past its windows:\n", runs,
              exitDelayMs);
  std::printf(
      "  new host's process created after the old host's process ended: median %.1f ms   (min "
      "%.1f, max %.1f)\n",
      Median(after), Quantile(after, 0), Quantile(after, 1));
  std::printf("  waiter: alive %.0f ms, CPU time by GetProcessTimes %.1f ms (median)\n",
              Median(waited), Median(waiterCpu));
  return true;
}

// Exit code: microseconds to bind timeGetTime the way Kestrin does.
int BindCost() {
  const double before = SteadyMs();
  const bool found = SystemFunctionAddress(SystemFunction::timeGetTime) != nullptr;
  return found ? static_cast<int>((SteadyMs() - before) * 1000.0) : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  const int count = argc > 2 ? _wtoi(argv[2]) : 0;
  if (mode == L"bind") return BindCost();
  if ((mode != L"panel" && mode != L"stop" && mode != L"restart") || count <= 0) {
    std::printf("usage: driver.exe panel PAIRS | stop RUNS | restart RUNS [EXIT_DELAY_MS]\n");
    return 2;
  }
  bool ok = LayOut() && (mode == L"panel"  ? PanelRoute(count)
                         : mode == L"stop" ? StopRoute(count)
                                           : RestartRoute(count, argc > 3 ? _wtoi(argv[3]) : 1000));
  DeleteTree(root);
  return ok ? 0 : 1;
}
