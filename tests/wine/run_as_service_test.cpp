// Stop and Restart of a server run as a Windows service, its own program
// registered with the service manager or its program under a service
// wrapper, each asked through the server's web page, which starts Kestrin
// as the server starts its plugins: the server stays a service, and a
// wrapper neither brings a stopped server back nor runs a second one.
// Kestrin then runs in the service's window station, which no user sees:
// /About and /Config show nothing there and end at once.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace {

constexpr DWORD kStateWaitMs = 15000;

enum class RunAs { kItsOwnProgram, kWrapped };

// The server of the layout registered as a service, started and serving.
class ServiceServer {
public:
  ServiceServer(HostLayout& layout, RunAs how, const std::wstring& switches = L"")
      : layout_(layout),
        how_(how),
        port_(layout.ServeOnFreePort()),
        service_(how == RunAs::kWrapped ? layout.WrappedServiceCommand(
                                              layout.hostDir() + L"Ardentel.exe", L"/NT" + switches)
                                        : layout.ServerServiceCommand(L"/NT /service" + switches),
                 layout.rootDir()) {}

  // Starts it and waits until it serves; the service's process.
  DWORD Start() {
    if (!port_ || !service_.ok() || service_.Start() != ERROR_SUCCESS) return 0;
    const SERVICE_STATUS_PROCESS running = service_.WaitFor(SERVICE_RUNNING, kStateWaitMs);
    if (running.dwCurrentState != SERVICE_RUNNING) return 0;
    return layout_.Log("listen", 1, 10000).size() == 1 ? running.dwProcessId : 0;
  }

  // The page a request through the server's web interface gets.
  HttpAnswer Ask(const std::string& query) const { return HttpGet(port_, "/kestrin/?" + query); }
  unsigned short port() const { return port_; }
  const TestService& service() const { return service_; }
  std::string name() const { return ToUtf8(service_.name()); }
  // The server the service runs: its process, or the wrapper's child.
  std::string ServerOf(DWORD servicePid) const {
    if (how_ == RunAs::kItsOwnProgram) return std::to_string(servicePid);
    const std::vector<std::string> starts = layout_.WrapperLog("program-start ");
    return starts.empty() ? std::string() : FieldOf(starts.back(), "program");
  }

private:
  HostLayout& layout_;
  RunAs how_;
  unsigned short port_;
  TestService service_;
};

struct ServiceCase {
  const char* name;
  RunAs how;
};

class RunAsAService : public ::testing::TestWithParam<ServiceCase> {};

// The events of the trace, without their fields. The waiter sees the
// service report that it stopped and its process end at about the same
// time, in either order: they are put in one.
std::vector<std::string> EventNames(const HostLayout& layout) {
  std::vector<std::string> names;
  for (const std::string& event : layout.TraceEvents())
    names.push_back(event.substr(0, event.find(' ')));
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i - 1] == "service-stopped" && names[i] == "old-server-ended")
      std::swap(names[i - 1], names[i]);
  }
  return names;
}

TEST_P(RunAsAService, ARestartLeavesItAServiceWithOneNewServer) {
  HostLayout layout;
  ServiceServer server(layout, GetParam().how);
  const DWORD oldService = server.Start();
  ASSERT_NE(0u, oldService);
  const std::string oldServer = server.ServerOf(oldService);

  const HttpAnswer page = server.Ask("action=Restart");
  ASSERT_EQ(200, page.status);
  EXPECT_NE(std::string::npos, page.body.find(kRestartBytes)) << page.body;
  const std::string came = layout.NewServerEvent(40000);
  ASSERT_EQ(0u, came.rfind("server-up ", 0)) << came << "\n"
                                             << ::testing::PrintToString(layout.TraceLines());

  // The manager runs the service in a new process, whose server is the new one.
  const SERVICE_STATUS_PROCESS now = server.service().Status();
  EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), now.dwCurrentState);
  EXPECT_NE(oldService, now.dwProcessId);
  const std::string newServer = server.ServerOf(now.dwProcessId);
  EXPECT_NE(oldServer, newServer);
  EXPECT_EQ("server-up server_pid=" + newServer, came.substr(0, came.find(" after_ms=")));
  // No server started outside it: two starts in all, the new one the service's.
  const std::vector<ServerRun> runs = ServerRuns(layout.Log());
  ASSERT_EQ(2u, runs.size()) << ::testing::PrintToString(layout.Log());
  EXPECT_EQ(newServer, FieldOf(runs[1].lines.front(), "pid"));
  EXPECT_FALSE(runs[1].Line("listen").empty());
  ASSERT_TRUE(WaitUntil([&] { return layout.Running(L"Ardentel.exe").size() == 1; }, 5000));
  EXPECT_EQ(newServer, std::to_string(layout.Running(L"Ardentel.exe")[0]));
  const HttpAnswer panel = server.Ask("");
  EXPECT_NE(std::string::npos, panel.body.find(PanelBytes())) << panel.body;

  EXPECT_EQ((std::vector<std::string>{"restart", "waiter", "service-stop-asked", "old-server-ended",
                                      "service-stopped", "service-started", "server-up"}),
            EventNames(layout));
  const std::vector<std::string> restart = layout.TraceEvents("restart ");
  ASSERT_EQ(1u, restart.size());
  EXPECT_EQ(server.name(), FieldOf(restart[0], "service_name"));
}

TEST_P(RunAsAService, AStopLeavesItStoppedWithNoServer) {
  HostLayout layout;
  ServiceServer server(layout, GetParam().how);
  ASSERT_NE(0u, server.Start());

  const HttpAnswer page = server.Ask("action=Stop");
  ASSERT_EQ(200, page.status);
  EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED),
            server.service().WaitFor(SERVICE_STOPPED, kStateWaitMs).dwCurrentState);
  ASSERT_TRUE(WaitUntil([&] { return layout.TraceEvents("service-stopped ").size() == 1; }, 30000))
      << ::testing::PrintToString(layout.TraceLines());
  // A wrapper brings nothing back: still no server a while later.
  Sleep(2000);
  EXPECT_TRUE(layout.Running(L"Ardentel.exe").empty());
  EXPECT_EQ(1u, layout.Log("start").size()) << ::testing::PrintToString(layout.Log());
  EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), server.service().Status().dwCurrentState);
  EXPECT_EQ((std::vector<std::string>{"stop", "waiter", "service-stop-asked", "old-server-ended",
                                      "service-stopped"}),
            EventNames(layout));
}

// Nobody could close a window there: the About window and the Config box
// are not shown, the run ends at once and the page stays as it was.
TEST_P(RunAsAService, AboutAndConfigShowNothingAndEndAtOnce) {
  HostLayout layout;
  ServiceServer server(layout, GetParam().how);
  ASSERT_NE(0u, server.Start());
  const std::string before = "the page before\r\n";
  WriteFileBytes(layout.responsePath(), before);
  for (const char* request : {"/About", "/Config"}) {
    SCOPED_TRACE(request);
    const double start = SteadyMs();
    const HttpAnswer page = server.Ask(request);
    const double tookMs = SteadyMs() - start;
    EXPECT_EQ(200, page.status);
    EXPECT_LT(tookMs, 1000);
    EXPECT_EQ(before, ReadFileBytes(layout.responsePath()));
  }
  const std::vector<std::string> requests = layout.Log("request");
  ASSERT_EQ(2u, requests.size());
  for (const std::string& request : requests) EXPECT_EQ("ended", FieldOf(request, "kestrin"));
  EXPECT_TRUE(WaitUntil([&] { return layout.Running(L"Kestrin.exe").empty(); }, 1000));
  EXPECT_EQ((std::vector<std::string>{"not-shown route=about reason=no-visible-desktop",
                                      "not-shown route=config reason=no-visible-desktop"}),
            layout.TraceEvents());
}

INSTANTIATE_TEST_SUITE_P(Services, RunAsAService,
                         ::testing::Values(ServiceCase{"ItsOwnProgram", RunAs::kItsOwnProgram},
                                           ServiceCase{"UnderAWrapper", RunAs::kWrapped}),
                         [](const auto& info) { return std::string(info.param.name); });

// A service that takes no stop: the manager would refuse the control, so
// the restart goes as for a server that is no service, and says why.
TEST(RunAsAServiceRefused, ARestartFallsBackToTheWindowsAndItsOwnStart) {
  HostLayout layout;
  ServiceServer server(layout, RunAs::kItsOwnProgram, L" /service-no-stop");
  ASSERT_NE(0u, server.Start());

  ASSERT_EQ(200, server.Ask("action=Restart").status);
  const std::string came = layout.NewServerEvent(40000);
  ASSERT_EQ(0u, came.rfind("server-up ", 0)) << came << "\n"
                                             << ::testing::PrintToString(layout.TraceLines());
  // The server ends Kestrin, its plugin, as its last window goes: that
  // close may have no line.
  std::vector<std::string> events = EventNames(layout);
  const auto closes = std::count(events.begin(), events.end(), "close");
  EXPECT_GE(closes, 1);
  events.erase(std::remove(events.begin(), events.end(), "close"), events.end());
  EXPECT_EQ((std::vector<std::string>{"restart", "service-control-refused", "waiter",
                                      "old-server-ended", "started", "server-up"}),
            events);
  const std::vector<std::string> refused = layout.TraceEvents("service-control-refused ");
  ASSERT_EQ(1u, refused.size());
  EXPECT_EQ("1052", FieldOf(refused[0], "error"));
  const std::vector<std::string> started = layout.TraceEvents("started ");
  ASSERT_EQ(1u, started.size());
  EXPECT_EQ("/NT", FieldOf(started[0], "switch"));
  const std::vector<ServerRun> runs = ServerRuns(layout.Log());
  ASSERT_EQ(2u, runs.size());
  EXPECT_FALSE(runs[1].Line("listen").empty());
}

}  // namespace
