#include <gtest/gtest.h>

#include "entry/run_plugin.h"
#include "fake_platform.h"
#include "platform/plugin_paths.h"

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
  EXPECT_EQ("box Kestrin: There is no need to config this plugin style 64", LastStep(config));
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

}  // namespace

namespace {

struct LookupCase {
  const char* name;
  std::vector<FakeWindow> inFront;
  WindowHandle server;  // the server's own window with that title; 0 for none
  WindowHandle found;
};

class HostWindowLookup : public ::testing::TestWithParam<LookupCase> {};

// File Explorer titles a folder window with the folder's name, and a server
// captions its own message boxes with its name: the lookup passes over folder
// windows and owned dialogs, and only them, in Z-order.
TEST_P(HostWindowLookup, PassesOverFolderWindowsAndOwnedDialogsOnly) {
  const LookupCase& c = GetParam();
  for (const char* title : {"Ardentel", "Ardentel - NT Service"}) {
    SCOPED_TRACE(title);
    FakePlatform os;
    for (FakeWindow w : c.inFront) {
      w.title = title;
      os.windowsInFront.push_back(w);
    }
    if (c.server) os.windows[title] = c.server;
    EXPECT_EQ(c.found, FindHostWindow(os, title));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HostWindowLookup,
    ::testing::Values(
        LookupCase{"ServerAlone", {}, 7, 7},
        LookupCase{"FolderWindowInFront", {{5, "", "CabinetWClass"}}, 7, 7},
        LookupCase{"ExplorerWindowInFront", {{5, "", "ExploreWClass"}}, 7, 7},
        LookupCase{"ClassNameInAnotherCase", {{5, "", "cabinetwclass"}}, 7, 7},
        LookupCase{
            "SeveralFolderWindows", {{5, "", "CabinetWClass"}, {6, "", "ExploreWClass"}}, 7, 7},
        LookupCase{"FolderWindowAlone", {{5, "", "CabinetWClass"}}, 0, 0},
        // Any other window with the title is taken, as it always was.
        LookupCase{"OtherWindowInFront", {{5, "", "Notepad"}}, 7, 5},
        LookupCase{"ClassThatOnlyBeginsLikeAFolders", {{5, "", "CabinetWClassX"}}, 7, 5},
        // The server's message box, owned by its main window.
        LookupCase{"OwnedDialogInFront", {{5, "", "#32770", 7}}, 7, 7},
        LookupCase{"OwnedDialogAlone", {{5, "", "#32770", 9}}, 0, 0},
        LookupCase{"OwnedDialogAndFolderWindowInFront",
                   {{5, "", "#32770", 7}, {6, "", "CabinetWClass"}},
                   7,
                   7},
        // A dialog with no owner may be a small server itself.
        LookupCase{"UnownedDialogInFront", {{5, "", "#32770"}}, 7, 5},
        // Only dialogs are passed over for an owner.
        LookupCase{"OwnedWindowOfAnotherClassInFront", {{5, "", "Notepad", 9}}, 7, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Routing, AFolderWindowTitledLikeTheServerIsNoServer) {
  FakePlatform os;
  os.windowsInFront = {{5, "Ardentel", "CabinetWClass"}};
  os.arguments = L"action=Stop";
  RunPlugin(os);
  const std::vector<std::string> expected = {"find Ardentel", "find Ardentel after 5",
                                             "find Ardentel - NT Service", "about"};
  EXPECT_EQ(expected, os.steps);
}

}  // namespace

namespace {

constexpr ProcessId kOwn = 500;        // runs this plugin's server, two folders up
constexpr ProcessId kOther = 600;      // runs a server from another folder
constexpr ProcessId kOther2 = 601;     // and another
constexpr ProcessId kUnaskable = 602;  // cannot be asked what it runs

struct ChoiceCase {
  const char* name;
  std::vector<ProcessId> inZOrder;  // the processes of the windows, 5, 6, ... in Z-order
  WindowHandle chosen;
};

class OwnServerChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Two servers from two folders both have the server's windows: Stop and
// Restart act on the one whose process runs ..\..\Ardentel.exe from the
// plugin's folder, and where none can be told, on the first, as ever.
TEST_P(OwnServerChoice, StopAndRestartActOnTheServerOfThisPluginsFolder) {
  const ChoiceCase& c = GetParam();
  for (const wchar_t* request : {L"action=Stop", L"action=Restart"}) {
    SCOPED_TRACE(Narrow(request));
    FakePlatform os;
    os.programFolder = L"C:\\Srv\\plugins\\kestrin";
    os.programs = {{kOwn, L"c:\\SRV\\.\\Ardentel.exe"},
                   {kOther, L"C:\\Other\\Ardentel.exe"},
                   {kOther2, L"C:\\Srv\\plugins\\Ardentel.exe"}};
    // A main and a service window for each server, the service windows
    // after all main windows, each server's in the same order.
    WindowHandle handle = 5;
    for (const char* title : {"Ardentel", "Ardentel - NT Service"}) {
      for (const ProcessId pid : c.inZOrder) {
        os.windowsInFront.push_back({handle++, title, "ArdentelServer", 0, pid});
      }
    }
    os.arguments = request;
    RunPlugin(os);
    const WindowHandle service = c.chosen + static_cast<WindowHandle>(c.inZOrder.size());
    std::vector<std::string> closes;
    for (const std::string& step : os.steps) {
      if (step.rfind("close ", 0) == 0 || step.rfind("note process", 0) == 0)
        closes.push_back(step.substr(0, step.find(" after")));
    }
    std::vector<std::string> expected;
    if (std::wstring(request) == L"action=Restart") {
      expected = {"note process of " + std::to_string(c.chosen),
                  "note process of " + std::to_string(service)};
    }
    expected.push_back("close " + std::to_string(c.chosen));
    expected.push_back("close " + std::to_string(service));
    EXPECT_EQ(expected, closes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OwnServerChoice,
    ::testing::Values(ChoiceCase{"OwnFirst", {kOwn, kOther}, 5},
                      ChoiceCase{"OwnSecond", {kOther, kOwn}, 6},
                      ChoiceCase{"OwnThird", {kOther, kOther2, kOwn}, 7},
                      ChoiceCase{"NoneOwn", {kOther, kOther2}, 5},
                      ChoiceCase{"AnUnaskableOneBeforeTheOwn", {kUnaskable, kOwn}, 6},
                      ChoiceCase{"NoneCanBeAsked", {kUnaskable, kUnaskable + 1}, 5},
                      // A window whose process is gone reads as process 0.
                      ChoiceCase{"AWindowWithNoProcessBeforeTheOwn", {0, kOwn}, 6},
                      ChoiceCase{"OneServerThatCannotBeAsked", {kUnaskable}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// The routes that do not act ask no process what it runs.
TEST(OwnServerChoice, IsMadeOnlyForStopAndRestart) {
  for (const wchar_t* request : {L"", L"/About", L"/Config", L"action=stop"}) {
    SCOPED_TRACE(Narrow(request));
    FakePlatform os;
    os.windowsInFront = {{5, "Ardentel", "ArdentelServer", 0, kOther},
                         {6, "Ardentel", "ArdentelServer", 0, kOwn}};
    os.programs = {{kOwn, L"C:\\Srv\\Ardentel.exe"}, {kOther, L"C:\\Other\\Ardentel.exe"}};
    os.arguments = request;
    RunPlugin(os);
    EXPECT_EQ(0, os.programReads);
  }
}

}  // namespace
