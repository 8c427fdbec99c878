// A server run as a Windows service, its own program or under a wrapper: it
// is stopped and started through the service control manager, so that it
// stays a service; where the manager refuses, as a server that is none.
#include <gtest/gtest.h>

#include <functional>

#include "entry/run_plugin.h"
#include "fake_platform.h"
#include "folders/plugin_paths.h"
#include "host_control/server_service.h"
#include "host_control/waiter.h"
#include "text/hand_over.h"

namespace {

const std::wstring kOwnProgram = L"C:\\S\\Ardentel.exe";

// The server's main window, of process 500, which runs the program beside
// the plugin, started at 5000 by 400, started at 4000 by 300, started at
// 3000 by 200, started at 2000.
FakePlatform ServerWorld() {
  FakePlatform os;
  os.programFolder = L"C:\\S\\plugins\\k";
  os.windows["Ardentel"] = 10;
  os.programs[500] = kOwnProgram;
  os.origins[500] = {400, 5000};
  os.origins[400] = {300, 4000};
  os.origins[300] = {200, 3000};
  os.origins[200] = {100, 2000};
  return os;
}

struct FindCase {
  const char* name;
  std::function<void(FakePlatform&)> world;
  std::string serviceName;  // as the stop line names it
};

class ServerService : public ::testing::TestWithParam<FindCase> {};

// Which service is the own server's: one whose process is the server's or
// an ancestor's, a few levels up, each ancestor started before its child.
TEST_P(ServerService, IsTheOneWhoseProcessIsTheServerOrAWrapperOfIt) {
  const FindCase& c = GetParam();
  PluginDir.clear();
  HostDir.clear();
  FakePlatform os = ServerWorld();
  os.arguments = L"action=Stop";
  c.world(os);
  RunPlugin(os);
  const std::vector<std::string> trace = os.TraceSteps();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ("stop main=500 service=- service_name=" + c.serviceName, trace[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Lineage, ServerService,
    ::testing::Values(FindCase{"TheServersOwnProcess",
                               [](FakePlatform& os) {
                                 os.activeServices = {{{L"Ardentel", 500}}};
                               },
                               "Ardentel"},
                      FindCase{"ItsParent",
                               [](FakePlatform& os) {
                                 os.activeServices = {{{L"Wrapped", 400}}};
                               },
                               "Wrapped"},
                      FindCase{"ItsGrandparent",
                               [](FakePlatform& os) {
                                 os.activeServices = {{{L"Wrapped", 300}}};
                               },
                               "Wrapped"},
                      FindCase{"ThreeLevelsUp",
                               [](FakePlatform& os) {
                                 os.activeServices = {{{L"Wrapped", 200}}};
                               },
                               "Wrapped"},
                      FindCase{"FourLevelsUp",
                               [](FakePlatform& os) {
                                 os.activeServices = {{{L"Far", 100}}};
                               },
                               "-"},
                      // The process id of the parent that started the server passed to a
                      // service's process, started since.
                      FindCase{"AParentWhoseIdWasReused",
                               [](FakePlatform& os) {
                                 os.activeServices = {{{L"Other", 400}}};
                                 os.origins[400].startedAt = 6000;
                               },
                               "-"},
                      FindCase{"AParentWhoseStartCannotBeRead",
                               [](FakePlatform& os) {
                                 os.activeServices = {{{L"Other", 400}}};
                                 os.origins[400].startedAt.reset();
                               },
                               "-"},
                      FindCase{"NoService", [](FakePlatform&) {}, "-"},
                      FindCase{"TwoServicesOneOfThemTheServers",
                               [](FakePlatform& os) {
                                 os.activeServices = {{{L"Spooler", 77}, {L"Ardentel", 500}}};
                               },
                               "Ardentel"},
                      FindCase{"TheNearestOfTwo",
                               [](FakePlatform& os) {
                                 os.activeServices = {{{L"Outer", 300}, {L"Inner", 400}}};
                               },
                               "Inner"},
                      FindCase{"TheListCannotBeRead",
                               [](FakePlatform& os) { os.activeServices.reset(); }, "-"},
                      // A server taken by its windows alone may be another's: not stopped
                      // through a manager.
                      FindCase{"NotTheOwnServer",
                               [](FakePlatform& os) {
                                 os.programs[500] = L"D:\\Other\\Ardentel.exe";
                                 os.activeServices = {{{L"Ardentel", 500}}};
                               },
                               "-"}),
    [](const auto& info) { return std::string(info.param.name); });

// The panel, /About and /Config never ask the service manager.
TEST(ServerService, OnlyStopAndRestartLookForIt) {
  for (const wchar_t* request : {L"", L"/About", L"/Config"}) {
    FakePlatform os = ServerWorld();
    os.arguments = request;
    os.activeServices.reset();  // would show as a trace line of a stop
    os.services[L"Ardentel"].pid = 500;
    RunPlugin(os);
    for (const std::string& step : os.ActionSteps())
      EXPECT_EQ(std::string::npos, step.find("service"));
    EXPECT_TRUE(os.TraceSteps().empty());
  }
}

struct RequestCase {
  const char* name;
  bool restart;
  std::function<void(FakePlatform&)> world;
  std::vector<std::string> stopSteps;  // from the waiter's start on, marks and closes
  std::vector<std::string> trace;      // after the request's first line
};

class ServiceRequest : public ::testing::TestWithParam<RequestCase> {};

// The request asks the manager to stop the service in place of the window
// closes, once a waiter has taken over and the server's process is marked
// as asked; where the manager would refuse, or refuses, it closes the
// windows as for a server that is no service, and says why.
TEST_P(ServiceRequest, StopsTheServiceThroughItsManagerOrClosesTheWindows) {
  const RequestCase& c = GetParam();
  PluginDir.clear();
  HostDir.clear();
  FakePlatform os = ServerWorld();
  os.arguments = c.restart ? L"action=Restart" : L"action=Stop";
  os.activeServices = {{{L"Ardentel Server", 500}}};
  os.services[L"Ardentel Server"].pid = 500;
  c.world(os);
  RunPlugin(os);
  std::vector<std::string> steps;
  for (const std::string& step : os.ActionSteps()) {
    if (step.rfind("start waiter", 0) == 0 || !steps.empty()) steps.push_back(step);
  }
  EXPECT_EQ(c.stopSteps, steps);
  std::vector<std::string> trace = os.TraceSteps();
  ASSERT_FALSE(trace.empty());
  trace.erase(trace.begin());
  EXPECT_EQ(c.trace, trace);
}

const std::string kWaiterToStop = "start waiter KESTRIN_HAND_OVER=- 4 8 12 16";

INSTANTIATE_TEST_SUITE_P(
    Control, ServiceRequest,
    ::testing::Values(
        RequestCase{
            "Stop",
            false,
            [](FakePlatform&) {},
            {kWaiterToStop + " :Ardentel Server leaving the job", "signal 16",
             "ask service Ardentel Server to stop", "signal 4", "end"},
            {"waiter waiter_pid=700 job=left", "service-stop-asked service=\"Ardentel Server\""}},
        // The service's own command line starts it again: no switch of Kestrin's.
        RequestCase{
            "Restart",
            true,
            [](FakePlatform&) {},
            {"start waiter KESTRIN_HAND_OVER=/1 4 8 12 16 :Ardentel Server leaving the job",
             "signal 16", "ask service Ardentel Server to stop", "signal 4", "end"},
            {"waiter waiter_pid=700 job=left", "service-stop-asked service=\"Ardentel Server\""}},
        // Its account may not stop or start itself: the windows, as ever.
        RequestCase{"ARefusedRight",
                    true,
                    [](FakePlatform& os) { os.services[L"Ardentel Server"].rightsError = 5; },
                    {"start waiter KESTRIN_HAND_OVER=/1 4 8 12 16 leaving the job", "signal 16",
                     "close 10 after 5003", "signal 4", "end"},
                    {"service-control-refused service=\"Ardentel Server\" error=5",
                     "waiter waiter_pid=700 job=left", "close window=main server_pid=500"}},
        // What ControlService would say: a stop it does not take, not while
        // it stops, not while it does not run.
        RequestCase{"NoStopTaken",
                    false,
                    [](FakePlatform& os) { os.services[L"Ardentel Server"].controlsAccepted = 0; },
                    {kWaiterToStop + " leaving the job", "signal 16", "close 10 after 3003",
                     "signal 4", "end"},
                    {"service-control-refused service=\"Ardentel Server\" error=1052",
                     "waiter waiter_pid=700 job=left", "close window=main server_pid=500"}},
        RequestCase{
            "Stopping",
            false,
            [](FakePlatform& os) { os.services[L"Ardentel Server"].state = kServiceStopPending; },
            {kWaiterToStop + " leaving the job", "signal 16", "close 10 after 3003", "signal 4",
             "end"},
            {"service-control-refused service=\"Ardentel Server\" error=1061",
             "waiter waiter_pid=700 job=left", "close window=main server_pid=500"}},
        RequestCase{
            "NotRunning",
            false,
            [](FakePlatform& os) { os.services[L"Ardentel Server"].state = kServiceStopped; },
            {kWaiterToStop + " leaving the job", "signal 16", "close 10 after 3003", "signal 4",
             "end"},
            {"service-control-refused service=\"Ardentel Server\" error=1062",
             "waiter waiter_pid=700 job=left", "close window=main server_pid=500"}},
        // Refused at the last moment: the waiter, told of the service, still
        // sees it stop when the server closes, and starts it again.
        RequestCase{
            "ARefusedStop",
            false,
            [](FakePlatform& os) { os.services[L"Ardentel Server"].stopError = 1052; },
            {kWaiterToStop + " :Ardentel Server leaving the job", "signal 16",
             "ask service Ardentel Server to stop", "close 10 after 3003", "signal 4", "end"},
            {"waiter waiter_pid=700 job=left", "service-stop-asked service=\"Ardentel Server\"",
             "service-control-refused service=\"Ardentel Server\" error=1052",
             "close window=main server_pid=500"}},
        // No waiter would see the service stop and start it again: the
        // windows, and for a restart the server started at once, as ever.
        RequestCase{
            "NoWaiter",
            true,
            [](FakePlatform& os) { os.waiterError = 2; },
            {"start waiter KESTRIN_HAND_OVER=/1 4 8 12 16 :Ardentel Server leaving the job",
             "close 10 after 5003", "start C:\\S\\plugins\\k\\..\\..\\Ardentel.exe | /1", "end"},
            {"no-waiter reason=waiter-not-started error=2", "close window=main server_pid=500",
             R"(started server_pid=900 switch=/1 path="C:\\S\\plugins\\k\\..\\..\\Ardentel.exe")"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The waiter's world: the old server's process 500 (handle 12, mark 20),
// run as the service "Ardentel" by its own program, which reports it stopped at 1500 as
// its process ends at 1200.
FakePlatform WaiterWorld() {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  os.clockStep = 0;
  os.programs[500] = kOwnProgram;
  FakePlatform::Service& service = os.services[L"Ardentel"];
  service.pid = 500;
  service.stoppedAt = 1500;
  return os;
}

HandOver ServiceHandOver(const wchar_t* hostSwitch) {
  HandOver h = *ParseHandOver(std::wstring(hostSwitch) + L" 4 8 12 20 :Ardentel").handOver;
  return h;
}

struct WaiterCase {
  const char* name;
  const wchar_t* hostSwitch;
  std::function<void(FakePlatform&)> world;
  std::vector<std::string> trace;
};

class ServiceWaiter : public ::testing::TestWithParam<WaiterCase> {};

// The waiter waits for the service to report that it stopped and for the
// old server's processes to end, at the bound as ever; a restart then asks
// the manager to start the service and watches for its server: the
// service's process, or its child that runs the own program.
TEST_P(ServiceWaiter, SeesTheServiceStopAndStartsItAgain) {
  const WaiterCase& c = GetParam();
  FakePlatform os = WaiterWorld();
  c.world(os);
  EXPECT_STREQ("", RunWaiter(os, ServiceHandOver(c.hostSwitch)));
  EXPECT_EQ(c.trace, os.TraceSteps());
  EXPECT_FALSE(os.clockOverrun);
  for (const std::string& step : os.ActionSteps())
    EXPECT_EQ(std::string::npos, step.find("start C:")) << "a server started outside the service";
}

INSTANTIATE_TEST_SUITE_P(
    Services, ServiceWaiter,
    ::testing::Values(
        WaiterCase{"Stop",
                   L"-",
                   [](FakePlatform&) {},
                   {"old-server-ended server_pid=500 after_ms=1200",
                    "service-stopped service=Ardentel after_ms=1700"}},
        WaiterCase{"RestartOfItsOwnProgram",
                   L"/NT",
                   [](FakePlatform&) {},
                   {"old-server-ended server_pid=500 after_ms=1200",
                    "service-stopped service=Ardentel after_ms=1700",
                    "service-started service=Ardentel service_pid=950",
                    "server-up server_pid=950 after_ms=100"}},
        // Under a wrapper: the server is the wrapper's child that runs the
        // own program, not another child of it.
        WaiterCase{"RestartUnderAWrapper",
                   L"/1",
                   [](FakePlatform& os) {
                     os.newServerWindowOf = 951;
                     os.origins[951] = {950, 9000};
                     os.programs[951] = kOwnProgram;
                   },
                   {"old-server-ended server_pid=500 after_ms=1200",
                    "service-stopped service=Ardentel after_ms=1700",
                    "service-started service=Ardentel service_pid=950",
                    "server-up server_pid=951 after_ms=100"}},
        WaiterCase{"RestartUnderAWrapperWhoseChildIsAnotherProgram",
                   L"/1",
                   [](FakePlatform& os) {
                     os.newServerWindowOf = 951;
                     os.origins[951] = {950, 9000};
                     os.programs[951] = L"C:\\Tools\\Ardentel.exe";
                   },
                   {"old-server-ended server_pid=500 after_ms=1200",
                    "service-stopped service=Ardentel after_ms=1700",
                    "service-started service=Ardentel service_pid=950",
                    "server-no-window server_pid=950 after_ms=30000"}},
        // A disabled service, for one: the page stays as it is.
        WaiterCase{"ARefusedStart",
                   L"/1",
                   [](FakePlatform& os) { os.services[L"Ardentel"].startError = 1058; },
                   {"old-server-ended server_pid=500 after_ms=1200",
                    "service-stopped service=Ardentel after_ms=1700",
                    "start-failed error=1058 service=Ardentel"}},
        // A wrapper stuck on its stop, its server gone: nothing is started.
        WaiterCase{"NeverReportsStopped",
                   L"/1",
                   [](FakePlatform& os) { os.services[L"Ardentel"].stoppedAt.reset(); },
                   {"old-server-ended server_pid=500 after_ms=1200",
                    "service-not-stopped service=Ardentel state=running after_ms=25000",
                    "not-started reason=service-not-stopped"}},
        // Its process stuck: ended at the bound, as ever, and the service
        // then reports that it stopped.
        WaiterCase{"ItsServerEndedAtTheBound",
                   L"-",
                   [](FakePlatform& os) {
                     os.oldProcesses[500].endsAt.reset();
                     os.services[L"Ardentel"].stoppedAt = 20100;
                   },
                   {"old-server-ended-by-force server_pid=500 after_ms=20000",
                    "service-stopped service=Ardentel after_ms=20250"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where no user can see a window, as in a service's window station, the
// routes that show one show nothing and end at once, the trace says so,
// and include.aqx stays untouched.
TEST(NotShown, NoWindowWhereNoOneCanSeeIt) {
  struct Case {
    const wchar_t* request;
    bool server;
    const char* route;
  };
  const Case cases[] = {{L"/About", true, "about"},
                        {L"/Config", true, "config"},
                        {L"action=Stop", false, "host-absent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    PluginDir.clear();
    HostDir.clear();
    FakePlatform os = ServerWorld();
    if (!c.server) os.windows.clear();
    os.arguments = c.request;
    os.visibleStation = false;
    RunPlugin(os);
    EXPECT_TRUE(os.ActionSteps().empty());
    EXPECT_EQ(std::vector<std::string>{std::string("not-shown route=") + c.route +
                                       " reason=no-visible-desktop"},
              os.TraceSteps());
    EXPECT_TRUE(os.files.empty());
    EXPECT_TRUE(PluginDir.empty() && HostDir.empty());
    // Where it cannot be told, shown as ever.
    FakePlatform unknown = ServerWorld();
    if (!c.server) unknown.windows.clear();
    unknown.arguments = c.request;
    unknown.visibleStation.reset();
    RunPlugin(unknown);
    EXPECT_FALSE(unknown.ActionSteps().empty());
  }
}

}  // namespace
