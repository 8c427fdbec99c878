#include "host_control/server_windows.h"

#include <gtest/gtest.h>

#include <set>

#include "entry/run_plugin.h"
#include "fake_platform.h"

namespace {

struct LookupCase {
  const char* name;
  std::vector<FakeWindow> inFront;
  WindowHandle server;  // the server's own window with that title; 0 for none
  std::vector<WindowHandle> listed;
};

class ServerWindowLookup : public ::testing::TestWithParam<LookupCase> {};

// File Explorer titles a folder window with the folder's name, and a server
// captions its own message boxes with its name: the lookup passes over folder
// windows and owned dialogs, and only them, in Z-order.
TEST_P(ServerWindowLookup, PassesOverFolderWindowsAndOwnedDialogsOnly) {
  const LookupCase& c = GetParam();
  for (const char* title : {"Ardentel", "Ardentel - NT Service"}) {
    SCOPED_TRACE(title);
    FakePlatform os;
    for (FakeWindow w : c.inFront) {
      w.title = title;
      os.windowsInFront.push_back(w);
    }
    if (c.server) os.windows[title] = c.server;
    ServerWindowList windows(os, title);
    EXPECT_EQ(!c.listed.empty(), windows.found());
    std::vector<WindowHandle> listed;
    for (std::size_t i = 0; const ServerWindow* window = windows.At(i); ++i)
      listed.push_back(window->handle);
    EXPECT_EQ(c.listed, listed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ServerWindowLookup,
    ::testing::Values(
        LookupCase{"ServerAlone", {}, 7, {7}},
        LookupCase{"FolderWindowInFront", {{5, "", "CabinetWClass"}}, 7, {7}},
        LookupCase{"ExplorerWindowInFront", {{5, "", "ExploreWClass"}}, 7, {7}},
        LookupCase{"ClassNameInAnotherCase", {{5, "", "cabinetwclass"}}, 7, {7}},
        LookupCase{
            "SeveralFolderWindows", {{5, "", "CabinetWClass"}, {6, "", "ExploreWClass"}}, 7, {7}},
        LookupCase{"FolderWindowAlone", {{5, "", "CabinetWClass"}}, 0, {}},
        // Any other window with the title may be a server.
        LookupCase{"OtherWindowInFront", {{5, "", "Notepad"}}, 7, {5, 7}},
        LookupCase{"ClassThatOnlyBeginsLikeAFolders", {{5, "", "CabinetWClassX"}}, 7, {5, 7}},
        // The server's message box, owned by its main window.
        LookupCase{"OwnedDialogInFront", {{5, "", "#32770", 7}}, 7, {7}},
        LookupCase{"OwnedDialogAlone", {{5, "", "#32770", 9}}, 0, {}},
        LookupCase{"OwnedDialogAndFolderWindowInFront",
                   {{5, "", "#32770", 7}, {6, "", "CabinetWClass"}},
                   7,
                   {7}},
        // A dialog with no owner may be a small server itself.
        LookupCase{"UnownedDialogInFront", {{5, "", "#32770"}}, 7, {5, 7}},
        // Only dialogs are passed over for an owner.
        LookupCase{"OwnedWindowOfAnotherClassInFront", {{5, "", "Notepad", 9}}, 7, {5, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

// Going on past a window costs (Wine loads its display driver for it), so
// the list looks no further than asked, each step once.
TEST(ServerWindowLookup, LooksOnlyAsFarAsAskedWithEachWindowsProcess) {
  FakePlatform os;
  os.windowsInFront = {{5, "Ardentel", "ArdentelServer", 0, 600},
                       {6, "Ardentel", "CabinetWClass", 0, 601},
                       {7, "Ardentel", "ArdentelServer", 0, 0}};
  os.windows["Ardentel"] = 8;
  ServerWindowList windows(os, "Ardentel");
  EXPECT_EQ((std::vector<std::string>{"find Ardentel"}), os.steps);
  EXPECT_EQ(0, os.windowProcessReads);
  ASSERT_NE(nullptr, windows.At(0));
  EXPECT_EQ(600u, windows.At(0)->process);
  EXPECT_EQ((std::vector<std::string>{"find Ardentel"}), os.steps);
  ASSERT_NE(nullptr, windows.At(2));
  EXPECT_EQ(0u, windows.At(1)->process);  // its process cannot be read
  EXPECT_EQ(500u, windows.At(2)->process);
  EXPECT_EQ(nullptr, windows.At(3));
  EXPECT_EQ(nullptr, windows.At(4));
  EXPECT_EQ(
      (std::vector<std::string>{"find Ardentel", "find Ardentel after 5", "find Ardentel after 6",
                                "find Ardentel after 7", "find Ardentel after 8"}),
      os.steps);
  EXPECT_EQ(3, os.windowProcessReads);
  EXPECT_EQ(0, os.programReads);
}

constexpr ProcessId kOwn = 500;        // runs this plugin's server, two folders up
constexpr ProcessId kOwn2 = 503;       // another process of that program
constexpr ProcessId kOther = 600;      // runs a server from another folder
constexpr ProcessId kOther2 = 601;     // and another
constexpr ProcessId kUnaskable = 602;  // cannot be asked what it runs
constexpr ProcessId kUnaskable2 = 603;
constexpr char M = 'M';  // a main window
constexpr char S = 'S';  // a service window

struct ChoiceCase {
  const char* name;
  // In Z-order, each a main or a service window and its process (0: cannot
  // be read); their handles are 5, 6, 7, ...
  std::vector<std::pair<char, ProcessId>> windows;
  WindowHandle main, service;  // the ones chosen; 0 for none
};

class ServerChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Two servers from two folders both have the server's windows: Stop and
// Restart act on the one whose process runs ..\..\Ardentel.exe from the
// plugin's folder, on its windows only; where none does, on the first main
// window and a service window of the same server, never one known to be of
// another. Each process is asked what it runs once at most.
TEST_P(ServerChoice, StopAndRestartActOnOneServersWindowsOnly) {
  const ChoiceCase& c = GetParam();
  for (const wchar_t* request : {L"action=Stop", L"action=Restart"}) {
    SCOPED_TRACE(Narrow(request));
    FakePlatform os;
    os.programFolder = L"C:\\Srv\\plugins\\kestrin";
    os.programs = {{kOwn, L"c:\\SRV\\.\\Ardentel.exe"},
                   {kOwn2, L"C:\\Srv\\Ardentel.exe"},
                   {kOther, L"C:\\Other\\Ardentel.exe"},
                   {kOther2, L"C:\\Srv\\plugins\\Ardentel.exe"}};
    WindowHandle handle = 5;
    std::set<ProcessId> processes;
    for (const auto& [kind, pid] : c.windows) {
      os.windowsInFront.push_back(
          {handle++, kind == M ? "Ardentel" : "Ardentel - NT Service", "ArdentelServer", 0, pid});
      if (pid) processes.insert(pid);
    }
    os.arguments = request;
    RunPlugin(os);
    std::vector<std::string> closes;
    std::string switchUsed;
    for (const std::string& step : os.ActionSteps()) {
      if (step.rfind("close ", 0) == 0) closes.push_back(step.substr(0, step.find(" after")));
      const std::string waiter = "start waiter KESTRIN_HAND_OVER=";
      if (step.rfind(waiter, 0) == 0)
        switchUsed = step.substr(waiter.size(), step.find(' ', waiter.size()) - waiter.size());
    }
    std::vector<std::string> expected;
    for (const WindowHandle chosen : {c.main, c.service}) {
      if (chosen) expected.push_back("close " + std::to_string(chosen));
    }
    EXPECT_EQ(expected, closes);
    if (std::wstring(request) == L"action=Restart") {
      // The switch follows the service window taken.
      EXPECT_EQ(c.service ? "/NT" : "/1", switchUsed);
    }
    // Each window looked up once at most, its process read once at most,
    // and each process asked what it runs once at most.
    std::set<std::string> lookups;
    for (const std::string& step : os.steps) {
      if (step.rfind("find ", 0) == 0) {
        EXPECT_TRUE(lookups.insert(step).second) << step;
      }
    }
    EXPECT_LE(static_cast<std::size_t>(os.windowProcessReads), c.windows.size());
    EXPECT_LE(static_cast<std::size_t>(os.programReads), processes.size());
  }
}

// With one server, its own, nothing is looked up past its windows.
TEST(ServerChoice, LooksNoFurtherThanTheOwnServersWindows) {
  for (const wchar_t* request : {L"action=Stop", L"action=Restart"}) {
    SCOPED_TRACE(Narrow(request));
    FakePlatform os;
    os.programFolder = L"C:\\Srv\\plugins\\kestrin";
    os.programs = {{kOwn, L"C:\\Srv\\Ardentel.exe"}};
    os.windowsInFront = {{5, "Ardentel", "ArdentelServer", 0, kOwn},
                         {6, "Ardentel - NT Service", "ArdentelServer", 0, kOwn},
                         {7, "Ardentel", "ArdentelServer", 0, kOther}};
    os.arguments = request;
    RunPlugin(os);
    for (const std::string& step : os.steps) {
      if (step.rfind("find ", 0) == 0) {
        EXPECT_EQ(std::string::npos, step.find(" after ")) << step;
      }
    }
    EXPECT_EQ(1, os.programReads);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerChoice,
    ::testing::Values(
        ChoiceCase{"OwnFirst", {{M, kOwn}, {M, kOther}, {S, kOwn}, {S, kOther}}, 5, 7},
        ChoiceCase{"OwnSecond", {{M, kOther}, {M, kOwn}, {S, kOther}, {S, kOwn}}, 6, 8},
        ChoiceCase{"OwnThird",
                   {{M, kOther}, {M, kOther2}, {M, kOwn}, {S, kOther}, {S, kOther2}, {S, kOwn}},
                   7,
                   10},
        // The own server as a plain program beside another with both windows:
        // its main window only, and a restart as a plain program again.
        ChoiceCase{"OwnMainOnlyBesideAnotherWithBoth", {{M, kOther}, {M, kOwn}, {S, kOther}}, 6, 0},
        ChoiceCase{"OwnServiceOnlyBesideAnotherMain", {{M, kOther}, {S, kOwn}}, 0, 6},
        // One program, two processes: one server.
        ChoiceCase{"OwnInTwoProcesses", {{M, kOther}, {M, kOwn}, {S, kOther}, {S, kOwn2}}, 6, 8},
        ChoiceCase{"AnUnaskableOneBeforeTheOwn",
                   {{M, kUnaskable}, {M, kOwn}, {S, kUnaskable}, {S, kOwn}},
                   6,
                   8},
        ChoiceCase{
            "AWindowWithNoProcessBeforeTheOwn", {{M, 0}, {M, kOwn}, {S, 0}, {S, kOwn}}, 6, 8},
        // Neither is the own server: the first main window, and the service
        // window of that same server, wherever it stands.
        ChoiceCase{"NeitherOwn", {{M, kOther}, {M, kOther2}, {S, kOther}, {S, kOther2}}, 5, 7},
        ChoiceCase{"NeitherOwnTheOthersServiceInFront",
                   {{M, kOther}, {M, kOther2}, {S, kOther2}, {S, kOther}},
                   5,
                   8},
        ChoiceCase{"NeitherOwnNoServiceOfTheFirst", {{M, kOther}, {S, kOther2}}, 5, 0},
        ChoiceCase{"NeitherOwnServiceWindowsOnly", {{S, kOther}, {S, kOther2}}, 0, 5},
        // Where a server cannot be told, the first window whose server may be
        // the same, and never one known to be another's.
        ChoiceCase{"NoneCanBeAsked",
                   {{M, kUnaskable}, {M, kUnaskable2}, {S, kUnaskable2}, {S, kUnaskable}},
                   5,
                   8},
        ChoiceCase{"OneServerThatCannotBeAsked", {{M, kUnaskable}, {S, kUnaskable}}, 5, 6},
        ChoiceCase{"MainCannotBeAsked", {{M, kUnaskable}, {S, kOther}}, 5, 6},
        ChoiceCase{"ServiceCannotBeAskedBehindAnothers",
                   {{M, kOther}, {S, kOther2}, {S, kUnaskable}},
                   5,
                   7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
