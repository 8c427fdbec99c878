// The server as a Windows service, in the two ways a real one runs as one:
// its own program registered with the service manager (/service), and a
// plain program run as the child of a service wrapper. A service's windows
// are in a window station this test cannot see, so it looks through the
// service manager, the logs and the server's web page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "harness.h"

namespace {

// A start or a stop takes well under a second here; a cold Wine session more.
constexpr DWORD kStateWaitMs = 15000;
// Long enough to see a stop wait for it.
constexpr long long kExitDelayMs = 1000;

// The first words of the lines, from the first one of kind `from` on.
std::vector<std::string> KindsFrom(const std::vector<std::string>& lines, const std::string& from) {
  std::vector<std::string> kinds;
  for (const std::string& line : lines) {
    const std::string kind = line.substr(0, line.find(' '));
    if (kind == from || !kinds.empty()) kinds.push_back(kind);
  }
  return kinds;
}

// The one line of this kind; a test failure when there is not exactly one.
std::string OnlyLine(const std::vector<std::string>& lines) {
  EXPECT_EQ(1u, lines.size()) << ::testing::PrintToString(lines);
  return lines.empty() ? std::string() : lines.back();
}

DWORD PidOf(const std::string& text) {
  return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

bool Ends(DWORD pid, DWORD timeoutMs) {
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !process || WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

TEST(ServiceStandin, ServesAsAServiceAndStopsTheWayItsWindowsClose) {
  HostLayout layout;
  const unsigned short port = layout.ServeOnFreePort();
  ASSERT_NE(0, port);
  TestService service(
      layout.ServerServiceCommand(L"/NT /service /exit-delay:" + std::to_wstring(kExitDelayMs)),
      layout.rootDir());
  ASSERT_TRUE(service.ok());
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), service.Start());
  const SERVICE_STATUS_PROCESS running = service.WaitFor(SERVICE_RUNNING, kStateWaitMs);
  ASSERT_EQ(static_cast<DWORD>(SERVICE_RUNNING), running.dwCurrentState);
  EXPECT_EQ(static_cast<DWORD>(SERVICE_ACCEPT_STOP), running.dwControlsAccepted);
  ASSERT_EQ(1u, layout.Log("listen", 1, 10000).size());
  const std::string server = std::to_string(running.dwProcessId);
  EXPECT_EQ(server, FieldOf(OnlyLine(layout.Log("start")), "pid"));
  EXPECT_EQ(server, FieldOf(OnlyLine(layout.Log("service-running")), "pid"));
  EXPECT_EQ(std::vector<DWORD>{running.dwProcessId}, layout.Running(L"Ardentel.exe"));

  const HttpAnswer root = HttpGet(port, "/");
  EXPECT_EQ(200, root.status);
  EXPECT_NE(std::string::npos, root.body.find("The server is running.")) << root.body;
  // Kestrin, the service's child, finds the server's windows beside it.
  const HttpAnswer panel = HttpGet(port, "/kestrin/");
  EXPECT_EQ(200, panel.status);
  EXPECT_NE(std::string::npos, panel.body.find(PanelBytes())) << panel.body;

  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), service.Stop());
  // Until its usual way out is done, exit delay and all, it is still stopping.
  EXPECT_EQ(static_cast<DWORD>(SERVICE_STOP_PENDING), service.Status().dwCurrentState);
  const SERVICE_STATUS_PROCESS stopped = service.WaitFor(SERVICE_STOPPED, kStateWaitMs);
  const double stoppedSeen = SteadyMs();
  ASSERT_EQ(static_cast<DWORD>(SERVICE_STOPPED), stopped.dwCurrentState);
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), stopped.dwWin32ExitCode);
  EXPECT_TRUE(Ends(running.dwProcessId, 5000));
  const std::vector<std::string> log = layout.Log();
  EXPECT_EQ((std::vector<std::string>{"service-stop", "close", "close", "linger", "unlisten",
                                      "exit", "service-stopped"}),
            KindsFrom(log, "service-stop"))
      << ::testing::PrintToString(log);
  EXPECT_EQ((std::vector<std::string>{"Ardentel", "Ardentel - NT Service"}), layout.ClosedTitles());
  const long long exitAt = TimeOf(OnlyLine(layout.Log("exit")));
  EXPECT_GE(exitAt - TimeOf(OnlyLine(layout.Log("service-stop "))), kExitDelayMs);
  EXPECT_GE(stoppedSeen, static_cast<double>(exitAt));
}

TEST(ServiceStandin, RefusesAStopWhileItAcceptsNone) {
  HostLayout layout;
  const unsigned short port = layout.ServeOnFreePort();
  ASSERT_NE(0, port);
  TestService service(layout.ServerServiceCommand(L"/NT /service /service-no-stop"),
                      layout.rootDir());
  ASSERT_TRUE(service.ok());
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), service.Start());
  const SERVICE_STATUS_PROCESS running = service.WaitFor(SERVICE_RUNNING, kStateWaitMs);
  ASSERT_EQ(static_cast<DWORD>(SERVICE_RUNNING), running.dwCurrentState);
  EXPECT_EQ(0u, running.dwControlsAccepted);
  ASSERT_EQ(1u, layout.Log("listen", 1, 10000).size());

  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL), service.Stop());
  const SERVICE_STATUS_PROCESS after = service.Status();
  EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), after.dwCurrentState);
  EXPECT_EQ(running.dwProcessId, after.dwProcessId);
  EXPECT_EQ(200, HttpGet(port, "/").status);
  EXPECT_EQ(std::vector<DWORD>{running.dwProcessId}, layout.Running(L"Ardentel.exe"));
  EXPECT_TRUE(layout.Log("close").empty()) << ::testing::PrintToString(layout.Log());
}

TEST(ServiceStandin, StartedByHandRunsAsThePlainProgram) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/NT /service"));
  EXPECT_EQ(std::to_string(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT),
            FieldOf(OnlyLine(layout.Log("no-service-manager")), "error"));
  EXPECT_TRUE(layout.Log("service-running").empty());
}

TEST(ServiceWrapper, StartsTheServerAgainAfterItEndsAndClosesItOnAStop) {
  HostLayout layout;
  const unsigned short port = layout.ServeOnFreePort();
  ASSERT_NE(0, port);
  TestService service(layout.WrappedServiceCommand(layout.hostDir() + L"Ardentel.exe", L"/NT"),
                      layout.rootDir());
  ASSERT_TRUE(service.ok());
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), service.Start());
  const SERVICE_STATUS_PROCESS running = service.WaitFor(SERVICE_RUNNING, kStateWaitMs);
  ASSERT_EQ(static_cast<DWORD>(SERVICE_RUNNING), running.dwCurrentState);
  ASSERT_EQ(1u, layout.Log("listen", 1, 10000).size());
  const std::string first = FieldOf(OnlyLine(layout.Log("start")), "pid");
  EXPECT_EQ(first, FieldOf(OnlyLine(layout.WrapperLog("program-start ")), "program"));

  {
    const UniqueHandle server(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, PidOf(first)));
    ASSERT_TRUE(server);
    ASSERT_TRUE(TerminateProcess(server.get(), 7));
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(server.get(), 5000));
  }
  ASSERT_EQ(2u, layout.Log("listen", 2, 10000).size()) << ::testing::PrintToString(layout.Log());
  const std::vector<std::string> starts = layout.Log("start");
  ASSERT_EQ(2u, starts.size());
  const std::string second = FieldOf(starts[1], "pid");
  const std::string exited = OnlyLine(layout.WrapperLog("program-exit"));
  EXPECT_EQ(first, FieldOf(exited, "program"));
  EXPECT_EQ("7", FieldOf(exited, "code"));
  const std::vector<std::string> programStarts = layout.WrapperLog("program-start ");
  ASSERT_EQ(2u, programStarts.size());
  EXPECT_EQ(second, FieldOf(programStarts[1], "program"));
  // After the throttle, not at once, and not long after.
  const long long throttledMs = TimeOf(programStarts[1]) - TimeOf(exited);
  EXPECT_GE(throttledMs, 400);
  EXPECT_LT(throttledMs, 3000);
  const SERVICE_STATUS_PROCESS still = service.Status();
  EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), still.dwCurrentState);
  EXPECT_EQ(running.dwProcessId, still.dwProcessId);
  // Kestrin, the service's grandchild now, finds the new server's windows.
  const HttpAnswer panel = HttpGet(port, "/kestrin/");
  EXPECT_EQ(200, panel.status);
  EXPECT_NE(std::string::npos, panel.body.find(PanelBytes())) << panel.body;

  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), service.Stop());
  ASSERT_EQ(static_cast<DWORD>(SERVICE_STOPPED),
            service.WaitFor(SERVICE_STOPPED, kStateWaitMs).dwCurrentState);
  EXPECT_TRUE(Ends(PidOf(second), 5000));
  const std::vector<std::string> wrapperLog = layout.WrapperLog();
  EXPECT_EQ((std::vector<std::string>{"stop", "close-windows", "program-ended", "stopped"}),
            KindsFrom(wrapperLog, "stop"))
      << ::testing::PrintToString(wrapperLog);
  EXPECT_EQ(second, FieldOf(OnlyLine(layout.WrapperLog("program-ended")), "program"));
  // The server went its usual way out, closed window by window.
  EXPECT_EQ(2u, layout.ClosedTitles().size());
  for (const std::string& close : layout.Log("close")) EXPECT_EQ(second, FieldOf(close, "pid"));
  EXPECT_EQ(second, FieldOf(OnlyLine(layout.Log("exit")), "pid"));
}

// What a wrapper's stop ends besides the program: what descends from it
// through processes that still run, never a process whose parent had
// already ended.
TEST(ServiceWrapper, StopEndsTheProgramsLiveDescendantsOnly) {
  HostLayout layout;
  const std::wstring family = layout.rootDir() + L"process_family.exe";
  ASSERT_TRUE(
      CopyFileW((ModuleFolder() + L"fixtures\\process_family.exe").c_str(), family.c_str(), FALSE));
  TestService service(layout.WrappedServiceCommand(family, L""), layout.rootDir());
  ASSERT_TRUE(service.ok());
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), service.Start());
  ASSERT_EQ(static_cast<DWORD>(SERVICE_RUNNING),
            service.WaitFor(SERVICE_RUNNING, kStateWaitMs).dwCurrentState);
  std::map<std::string, std::string> pids;  // by role
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Whole lines only: the last one may be read half written.
        const std::string text = ReadFileBytes(layout.rootDir() + L"family.log");
        pids.clear();
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
          pids[line.substr(0, line.find(' '))] = FieldOf(line, "pid");
        return !text.empty() && text.back() == '\n' && pids.size() == 5;
      },
      10000));
  // Once the orphan's parent has ended: leader, child, grandchild, orphan.
  ASSERT_TRUE(WaitUntil(
      [&] { return ProcessesUnder(layout.rootDir(), L"process_family.exe").size() == 4; }, 5000));

  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), service.Stop());
  ASSERT_EQ(static_cast<DWORD>(SERVICE_STOPPED),
            service.WaitFor(SERVICE_STOPPED, kStateWaitMs).dwCurrentState);
  EXPECT_EQ(pids["leader"], FieldOf(OnlyLine(layout.WrapperLog("program-ended")), "program"));
  std::vector<std::string> ended;
  for (const std::string& line : layout.WrapperLog("end-descendant"))
    ended.push_back(FieldOf(line, "process"));
  std::sort(ended.begin(), ended.end());
  std::vector<std::string> descendants{pids["child"], pids["grandchild"]};
  std::sort(descendants.begin(), descendants.end());
  EXPECT_EQ(descendants, ended);
  EXPECT_EQ(std::vector<DWORD>{PidOf(pids["orphan"])},
            ProcessesUnder(layout.rootDir(), L"process_family.exe"));
}

}  // namespace
