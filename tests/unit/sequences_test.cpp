#include "host_control/sequences.h"

#include <gtest/gtest.h>

#include <set>

#include "entry/run_plugin.h"
#include "fake_platform.h"
#include "platform/plugin_paths.h"

namespace {

const std::string kResponse = "write C:\\S\\plugins\\k\\include.aqx ";
const std::string kStop = kResponse + "Ardentel has already exited.\r\n";
const std::string kRestart = kResponse +
                             "Restarting Ardentel... Please click <a href=\"../\">here</a> in a "
                             "few seconds to check if it has already been restarted.\r\n";
const std::string kHostExe = "C:\\S\\plugins\\k\\..\\..\\Ardentel.exe";
const std::string kCheck = "check program " + kHostExe;
const std::string kBind = "bind clock";
const std::string kStart = "start " + kHostExe + " | ";
const std::string kClosesSent = "closes sent";

std::string LastStep(const FakePlatform& os) {
  return os.steps.empty() ? std::string("(none)") : os.steps.back();
}

struct SequenceCase {
  const char* name;
  bool restart;
  WindowHandle main, service;
  std::vector<std::string> steps;
};

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, RunsItsStepsInOrderAfterTheFullWait) {
  const SequenceCase& c = GetParam();
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  os.clock = 123456;
  if (c.restart) {
    RestartSequence(os, c.main, c.service);
  } else {
    StopSequence(os, c.main, c.service);
  }
  EXPECT_EQ(c.steps, os.steps);
  EXPECT_FALSE(os.clockOverrun);
}

// The clock is bound before the write; the first reading past the wait is
// 3001 or 5001 ms after the start. A restart first checks for the executable.
INSTANTIATE_TEST_SUITE_P(
    HostWindows, SequenceTest,
    ::testing::Values(
        SequenceCase{"StopBoth",
                     false,
                     10,
                     20,
                     {kBind, kStop, "close 10 after 3001", "close 20 after 3001"}},
        SequenceCase{"StopMain", false, 10, 0, {kBind, kStop, "close 10 after 3001"}},
        SequenceCase{"StopService", false, 0, 20, {kBind, kStop, "close 20 after 3001"}},
        SequenceCase{"StopNegativeMain", false, -10, 20, {kBind, kStop, "close 20 after 3001"}},
        SequenceCase{"StopBothNegative", false, -10, -20, {kBind, kStop}},
        // The old server's processes are noted and handed to a waiter
        // before the first close; the waiter starts the new server.
        SequenceCase{
            "RestartBoth",
            true,
            10,
            20,
            {kCheck, kBind, kRestart, "note process of 10", "note process of 20",
             "start waiter /NT", "close 10 after 5001", "close 20 after 5001", kClosesSent}},
        SequenceCase{"RestartMain",
                     true,
                     10,
                     0,
                     {kCheck, kBind, kRestart, "note process of 10", "start waiter /1",
                      "close 10 after 5001", kClosesSent}},
        SequenceCase{"RestartService",
                     true,
                     0,
                     20,
                     {kCheck, kBind, kRestart, "note process of 20", "start waiter /NT",
                      "close 20 after 5001", kClosesSent}},
        // A negative service handle neither gets a close request nor picks /NT.
        SequenceCase{"RestartNegativeService",
                     true,
                     10,
                     -20,
                     {kCheck, kBind, kRestart, "note process of 10", "start waiter /1",
                      "close 10 after 5001", kClosesSent}},
        // A restart always tries one start, even with nothing to close; with
        // nothing to wait for, it starts the server itself at once.
        SequenceCase{"RestartBothNegative",
                     true,
                     -10,
                     -20,
                     {kCheck, kBind, kRestart, kStart + "/1 | show 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an executable that Windows can start again, closing the server
// would leave it down for good: the restart says why and does nothing else,
// at once.
TEST(Sequences, RestartWithoutAStartableHostSaysWhyAndLeavesTheHostAlone) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  const std::string notFound =
      "Ardentel was not restarted: Ardentel.exe was not found in the server's folder.\r\n";
  const std::string notAProgram =
      "Ardentel was not restarted: Ardentel.exe in the server's folder is not a Windows "
      "program.\r\n";
  for (const bool missing : {true, false}) {
    for (const auto& [main, service] : {std::pair{10, 20}, std::pair{10, 0}, std::pair{0, 20}}) {
      SCOPED_TRACE(testing::Message()
                   << "missing " << missing << " main " << main << " service " << service);
      FakePlatform os;
      (missing ? os.missingFiles : os.notPrograms).insert(HostDir + L"Ardentel.exe");
      RestartSequence(os, main, service);
      const std::vector<std::string> expected = {kCheck,
                                                 kResponse + (missing ? notFound : notAProgram)};
      EXPECT_EQ(expected, os.steps);
      EXPECT_EQ(0, os.readings);
      EXPECT_EQ(0, os.pumps);
    }
  }
}

TEST(Sequences, GoOnWhenTheWriteAndTheClockFail) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  os.writeFails = true;
  os.clockBound = false;
  RestartSequence(os, 10, 20);
  const std::vector<std::string> expected = {kCheck,
                                             kBind,
                                             kRestart,
                                             "note process of 10",
                                             "note process of 20",
                                             "start waiter /NT",
                                             "close 10 after 0",
                                             "close 20 after 0",
                                             kClosesSent};
  EXPECT_EQ(expected, os.steps);
  EXPECT_EQ(0, os.pumps);
}

// Without a waiter the restart starts the server itself right after the
// closes, as a restart always did: never worse than that.
TEST(Sequences, RestartStartsTheServerItselfWhenNoWaiterCanTakeOver) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  struct Case {
    const char* name;
    std::set<WindowHandle> unopenable;
    bool waiterFails;
    std::vector<std::string> handOver;  // the steps between the wait and the closes
  };
  const Case cases[] = {
      {"NoProcessCanBeOpened", {10, 20}, false, {"note process of 10", "note process of 20"}},
      {"TheWaiterCannotStart",
       {},
       true,
       {"note process of 10", "note process of 20", "start waiter /NT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.unopenableWindows = c.unopenable;
    os.waiterFails = c.waiterFails;
    RestartSequence(os, 10, 20);
    std::vector<std::string> expected = {kCheck, kBind, kRestart};
    expected.insert(expected.end(), c.handOver.begin(), c.handOver.end());
    expected.insert(expected.end(),
                    {"close 10 after 5001", "close 20 after 5001", kStart + "/NT | show 1"});
    EXPECT_EQ(expected, os.steps);
  }
}

// One process that can be opened is enough to wait for: the steps are those
// of a restart that could open both (RestartBoth above).
TEST(Sequences, RestartHandsOverWhenOneOfTheServersProcessesCanBeOpened) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform both;
  RestartSequence(both, 10, 20);
  for (const WindowHandle unopenable : {10, 20}) {
    SCOPED_TRACE(unopenable);
    FakePlatform os;
    os.unopenableWindows = {unopenable};
    RestartSequence(os, 10, 20);
    EXPECT_EQ(both.steps, os.steps);
  }
}

struct WaiterCase {
  const char* name;
  std::wstring handOver;
  bool processesEnd;
  std::vector<std::string> steps;
};

class RestartWaiterTest : public ::testing::TestWithParam<WaiterCase> {};

// Whatever its command line says, a waiter waits for the closes, then for the
// old server at most 20 s, and starts the new one even when that time ran out.
TEST_P(RestartWaiterTest, WaitsThenStartsTheServerWhateverItsCommandLine) {
  const WaiterCase& c = GetParam();
  for (const wchar_t* request : {L"", L"action=Stop", L"action=Restart", L"/About", L"/Config"}) {
    SCOPED_TRACE(Narrow(request));
    PluginDir.clear();
    HostDir.clear();
    FakePlatform os;
    os.programFolder = L"C:\\S\\plugins\\k";
    os.windows["Ardentel"] = 10;
    os.arguments = request;
    os.handOver = c.handOver;
    os.notedProcessesEnd = c.processesEnd;
    RunPlugin(os);
    EXPECT_EQ(c.steps, os.steps);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, RestartWaiterTest,
    ::testing::Values(WaiterCase{"ServerEnded",
                                 L"/NT",
                                 true,
                                 {"wait for closes", "wait for processes 20000 ms",
                                  kStart + "/NT | show 1", "end"}},
                      WaiterCase{"ServerStillRunsAfterTheBound",
                                 L"/1",
                                 false,
                                 {"wait for closes", "wait for processes 20000 ms",
                                  kStart + "/1 | show 1", "end"}},
                      // Only the two switches a restart uses; anything else starts nothing.
                      WaiterCase{"UnknownSwitch", L"/NT /x", true, {"end"}},
                      WaiterCase{"EmptyHandOver", L"", true, {"end"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sequences, HostDirWithBlanksIsPassedWholeAsTheProgram) {
  PluginDir = L"C:\\Program Files\\Srv\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  const std::string start =
      "start C:\\Program Files\\Srv\\plugins\\k\\..\\..\\Ardentel.exe | /1 | show 1";
  FakePlatform restart;
  restart.unopenableWindows = {10};  // so it starts the server itself
  RestartSequence(restart, 10, 0);
  EXPECT_EQ(start, LastStep(restart));
  FakePlatform waiter;
  RestartWaiter(waiter, L"/1");
  EXPECT_EQ(start, LastStep(waiter));
}

}  // namespace
