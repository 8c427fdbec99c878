#include <gtest/gtest.h>

#include "entry/run_plugin.h"
#include "fake_platform.h"
#include "folders/plugin_paths.h"

namespace {

enum class Route { About, Config, Stop, Restart, Panel };

// What the log of a run shows about the route it took.
Route RouteOf(const FakePlatform& os) {
  for (const std::string& step : os.steps) {
    if (step == "about") return Route::About;
    if (step.rfind("box ", 0) == 0) return Route::Config;
    if (step.find("Ardentel has already exited.") != std::string::npos) return Route::Stop;
    if (step.find("Restarting Ardentel") != std::string::npos) return Route::Restart;
    if (step == "load 101") return Route::Panel;
  }
  ADD_FAILURE() << "no route taken";
  return Route::Panel;
}

// The last recorded step, or "(none)": a fault that records nothing must fail
// the test, not crash the run.
std::string LastStep(const FakePlatform& os) {
  return os.steps.empty() ? std::string("(none)") : os.steps.back();
}

struct RoutingCase {
  std::wstring request;
  Route route;
};

class RoutingTest : public ::testing::TestWithParam<RoutingCase> {};

FakePlatform RunRequest(const std::wstring& request, WindowHandle main, WindowHandle service) {
  PluginDir.clear();
  HostDir.clear();
  FakePlatform os;
  if (main) os.windows["Ardentel"] = main;
  if (service) os.windows["Ardentel - NT Service"] = service;
  os.arguments = request;
  RunPlugin(os);
  return os;
}

TEST_P(RoutingTest, RequestTextPicksTheRouteWhateverHostWindowExists) {
  const std::pair<WindowHandle, WindowHandle> present[] = {{10, 0}, {0, 20}, {10, 20}, {-5, 0}};
  for (const auto& [main, service] : present) {
    SCOPED_TRACE(testing::Message() << "main " << main << " service " << service);
    EXPECT_EQ(GetParam().route, RouteOf(RunRequest(GetParam().request, main, service)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RoutingTest,
    ::testing::Values(
        RoutingCase{L"/About", Route::About}, RoutingCase{L"/Config", Route::Config},
        RoutingCase{L"action=Stop", Route::Stop}, RoutingCase{L"action=Restart", Route::Restart},
        RoutingCase{L"", Route::Panel}, RoutingCase{L"/about", Route::Panel},
        RoutingCase{L"/CONFIG", Route::Panel}, RoutingCase{L"Action=Stop", Route::Panel},
        RoutingCase{L"action=restart", Route::Panel}, RoutingCase{L" action=Stop", Route::Panel},
        RoutingCase{L"action=Stop ", Route::Panel}, RoutingCase{L"/About ", Route::Panel},
        RoutingCase{L"\t/Config", Route::Panel}, RoutingCase{L"action=Stop&x=1", Route::Panel},
        RoutingCase{std::wstring(30000, L'a'), Route::Panel},
        RoutingCase{L"action=Stop" + std::wstring(30000, L' '), Route::Panel}));

TEST(Routing, WithNoHostWindowEveryRequestShowsAboutAndTouchesNothing) {
  for (const wchar_t* request : {L"", L"action=Stop", L"action=Restart", L"/Config", L"/About"}) {
    const FakePlatform os = RunRequest(request, 0, 0);
    const std::vector<std::string> expected = {"find Ardentel", "find Ardentel - NT Service",
                                               "about"};
    EXPECT_EQ(expected, os.steps);
    EXPECT_TRUE(PluginDir.empty());
    EXPECT_TRUE(HostDir.empty());
  }
}

TEST(Routing, AboutAndConfigLeaveTheFoldersUnsetAndDoNotEndTheProgram) {
  const FakePlatform about = RunRequest(L"/About", 1, 0);
  EXPECT_EQ("about", LastStep(about));
  EXPECT_TRUE(PluginDir.empty() && HostDir.empty());

  const FakePlatform config = RunRequest(L"/Config", 1, 0);
  EXPECT_EQ("box Kestrin: There is no need to config this plugin", LastStep(config));
  EXPECT_TRUE(PluginDir.empty() && HostDir.empty());
}

TEST(Routing, WritingRoutesSetTheFoldersAndEndTheProgram) {
  for (const wchar_t* request : {L"", L"action=Stop", L"action=Restart"}) {
    const FakePlatform os = RunRequest(request, 7, 0);
    EXPECT_EQ("end", LastStep(os));
    EXPECT_EQ(L"C:\\Srv\\plugins\\kestrin\\", PluginDir);
    EXPECT_EQ(L"C:\\Srv\\plugins\\kestrin\\..\\..\\", HostDir);
  }
}

TEST(Routing, FoldersKeepAFinalBackslashOnceAndAreNotNormalised) {
  struct Case {
    const wchar_t* programFolder;
    const wchar_t* pluginDir;
    const wchar_t* hostDir;
  };
  const Case cases[] = {
      {L"C:\\", L"C:\\", L"C:\\..\\..\\"},
      {L"D:\\a b\\p\\k", L"D:\\a b\\p\\k\\", L"D:\\a b\\p\\k\\..\\..\\"},
      {L"\\\\srv\\share\\p\\k", L"\\\\srv\\share\\p\\k\\", L"\\\\srv\\share\\p\\k\\..\\..\\"},
  };
  for (const Case& c : cases) {
    PluginDir.clear();
    HostDir.clear();
    FakePlatform os;
    os.windows["Ardentel"] = 1;
    os.programFolder = c.programFolder;
    RunPlugin(os);
    EXPECT_EQ(c.pluginDir, PluginDir);
    EXPECT_EQ(c.hostDir, HostDir);
    const std::vector<std::string> expected = {
        "find Ardentel", "find Ardentel - NT Service", "load 101",
        "write " + Narrow(c.pluginDir) + "include.aqx <panel/>\r\n", "end"};
    EXPECT_EQ(expected, os.steps);
  }
}

TEST(Routing, AFolderWindowTitledLikeTheServerIsNoServer) {
  FakePlatform os;
  os.windowsInFront = {{5, "Ardentel", "CabinetWClass"}};
  os.arguments = L"action=Stop";
  RunPlugin(os);
  const std::vector<std::string> expected = {"find Ardentel", "find Ardentel after 5",
                                             "find Ardentel - NT Service", "about"};
  EXPECT_EQ(expected, os.steps);
}

// The routes that do not act ask no process what it runs.
TEST(Routing, OnlyStopAndRestartAskWhatTheServersProcessesRun) {
  for (const wchar_t* request : {L"", L"/About", L"/Config", L"action=stop"}) {
    SCOPED_TRACE(Narrow(request));
    FakePlatform os;
    os.windowsInFront = {{5, "Ardentel", "ArdentelServer", 0, 600},
                         {6, "Ardentel", "ArdentelServer", 0, 500}};
    os.programs = {{500, L"C:\\Srv\\Ardentel.exe"}, {600, L"C:\\Other\\Ardentel.exe"}};
    os.arguments = request;
    RunPlugin(os);
    EXPECT_EQ(0, os.programReads);
  }
}

}  // namespace
