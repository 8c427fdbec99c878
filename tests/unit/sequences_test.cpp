#include "host_control/sequences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "entry/run_plugin.h"
#include "fake_platform.h"
#include "folders/plugin_paths.h"

namespace {

const std::string kResponse = "write C:\\S\\plugins\\k\\include.aqx ";
const std::string kStop = kResponse + "Ardentel has already exited.\r\n";
const std::string kRestart = kResponse +
                             "Restarting Ardentel... Please click <a href=\"../\">here</a> in a "
                             "few seconds to check if it has already been restarted.\r\n";
const std::string kHostExe = "C:\\S\\plugins\\k\\..\\..\\Ardentel.exe";
const std::string kCheck = "check program " + kHostExe;
const std::string kLoadClock = "load clock";
const std::string kStart = "start " + kHostExe + " | ";
const std::string kClosesSent = "closes sent";

std::string LastAction(const FakePlatform& os) {
  const std::vector<std::string> actions = os.ActionSteps();
  return actions.empty() ? std::string("(none)") : actions.back();
}

struct SequenceCase {
  const char* name;
  bool restart;
  ServerWindow main, service;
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
  EXPECT_EQ(c.steps, os.ActionSteps());
  EXPECT_FALSE(os.clockOverrun);
}

constexpr ServerWindow kMain{10, 500}, kService{20, 501};
constexpr ServerWindow kNone{};

// The clock is bound before the write; the first reading past the wait is
// 3001 or 5001 ms after the start. A restart first checks for the executable.
INSTANTIATE_TEST_SUITE_P(
    HostWindows, SequenceTest,
    ::testing::Values(
        SequenceCase{"StopBoth",
                     false,
                     kMain,
                     kService,
                     {kLoadClock, kStop, "close 10 after 3001", "close 20 after 3001"}},
        SequenceCase{"StopMain", false, kMain, kNone, {kLoadClock, kStop, "close 10 after 3001"}},
        SequenceCase{
            "StopService", false, kNone, kService, {kLoadClock, kStop, "close 20 after 3001"}},
        SequenceCase{"StopNegativeMain",
                     false,
                     {-10, 500},
                     kService,
                     {kLoadClock, kStop, "close 20 after 3001"}},
        SequenceCase{"StopBothNegative", false, {-10, 500}, {-20, 501}, {kLoadClock, kStop}},
        // The old server's processes are opened before the wait and handed
        // to a waiter before the first close; the waiter starts the new
        // server, out of the server's job.
        SequenceCase{"RestartBoth",
                     true,
                     kMain,
                     kService,
                     {kCheck, "note process 500", "note process 501", kLoadClock, kRestart,
                      "start waiter /NT 4 8 12 16 leaving the job", "close 10 after 5001",
                      "close 20 after 5001", kClosesSent}},
        SequenceCase{"RestartBothOfOneProcess",
                     true,
                     kMain,
                     {20, 500},
                     {kCheck, "note process 500", kLoadClock, kRestart,
                      "start waiter /NT 4 8 12 leaving the job", "close 10 after 5001",
                      "close 20 after 5001", kClosesSent}},
        SequenceCase{
            "RestartMain",
            true,
            kMain,
            kNone,
            {kCheck, "note process 500", kLoadClock, kRestart,
             "start waiter /1 4 8 12 leaving the job", "close 10 after 5001", kClosesSent}},
        SequenceCase{
            "RestartService",
            true,
            kNone,
            kService,
            {kCheck, "note process 501", kLoadClock, kRestart,
             "start waiter /NT 4 8 12 leaving the job", "close 20 after 5001", kClosesSent}},
        // A negative service handle neither gets a close request nor picks /NT.
        SequenceCase{
            "RestartNegativeService",
            true,
            kMain,
            {-20, 501},
            {kCheck, "note process 500", kLoadClock, kRestart,
             "start waiter /1 4 8 12 leaving the job", "close 10 after 5001", kClosesSent}},
        // A restart always tries one start, even with nothing to close; with
        // nothing to wait for, it starts the server itself at once.
        SequenceCase{"RestartBothNegative",
                     true,
                     {-10, 500},
                     {-20, 501},
                     {kCheck, kLoadClock, kRestart, kStart + "/1"}}),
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
    for (const auto& [main, service] :
         {std::pair{kMain, kService}, std::pair{kMain, kNone}, std::pair{kNone, kService}}) {
      SCOPED_TRACE(testing::Message() << "missing " << missing << " main " << main.handle
                                      << " service " << service.handle);
      FakePlatform os;
      (missing ? os.missingFiles : os.notPrograms).insert(HostDir + L"Ardentel.exe");
      RestartSequence(os, main, service);
      const std::vector<std::string> expected = {kCheck,
                                                 kResponse + (missing ? notFound : notAProgram)};
      EXPECT_EQ(expected, os.ActionSteps());
      EXPECT_EQ(0, os.readings);
      EXPECT_EQ(0, os.pumps);
    }
  }
}

TEST(Sequences, GoOnWhenTheWriteAndTheClockFail) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  os.pageWrite = {PageWrite::kNotWritten, 5};
  os.clockBound = false;
  RestartSequence(os, kMain, kService);
  const std::vector<std::string> expected = {kCheck,
                                             "note process 500",
                                             "note process 501",
                                             kLoadClock,
                                             kRestart,
                                             "start waiter /NT 4 8 12 16 leaving the job",
                                             "close 10 after 0",
                                             "close 20 after 0",
                                             kClosesSent};
  EXPECT_EQ(expected, os.ActionSteps());
  EXPECT_EQ(0, os.pumps);
}

// Without a waiter the restart starts the server itself right after the
// closes: never worse than a restart that does not wait.
TEST(Sequences, RestartStartsTheServerItselfWhenNoWaiterCanTakeOver) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  const std::vector<std::string> notes = {"note process 500", "note process 501"};
  struct Case {
    const char* name;
    std::set<ProcessId> unopenable;
    bool linksFail, waiterFails;
    std::vector<std::string> handOver;  // the steps between the wait and the closes
  };
  const Case cases[] = {
      {"NoProcessCanBeOpened", {500, 501}, false, false, {}},
      {"TheWaiterLinksCannotBeMade", {}, true, false, {}},
      {"TheWaiterCannotStart",
       {},
       false,
       true,
       {"start waiter /NT 4 8 12 16 leaving the job", "start waiter /NT 4 8 12 16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.unopenableProcesses = c.unopenable;
    os.waiterLinksFail = c.linksFail;
    os.waiterFails = c.waiterFails;
    RestartSequence(os, kMain, kService);
    std::vector<std::string> expected = {kCheck, notes[0], notes[1], kLoadClock, kRestart};
    expected.insert(expected.end(), c.handOver.begin(), c.handOver.end());
    expected.insert(expected.end(), {"close 10 after 5001", "close 20 after 5001", kStart + "/NT"});
    EXPECT_EQ(expected, os.ActionSteps());
    EXPECT_EQ(0, os.exitWaits) << "the restart itself watched the new server";
  }
}

// One process that can be opened is enough to wait for: the hand-over names
// that one, and the restart goes on as one that could open both.
TEST(Sequences, RestartHandsOverWhenOneOfTheServersProcessesCanBeOpened) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  for (const ProcessId unopenable : {500u, 501u}) {
    SCOPED_TRACE(unopenable);
    FakePlatform os;
    os.unopenableProcesses = {unopenable};
    RestartSequence(os, kMain, kService);
    const std::vector<std::string> expected = {kCheck,
                                               "note process 500",
                                               "note process 501",
                                               kLoadClock,
                                               kRestart,
                                               "start waiter /NT 4 8 12 leaving the job",
                                               "close 10 after 5001",
                                               "close 20 after 5001",
                                               kClosesSent};
    EXPECT_EQ(expected, os.ActionSteps());
  }
}

// Where the waiter starts: as it is where Kestrin is in no job, else out of
// the job, and inside it where the job refuses to let it out.
TEST(Sequences, TheWaiterLeavesTheServersJobWhereItCan) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  struct Case {
    bool inJob, refuses;
    std::vector<std::string> starts;
    std::string trace;
  };
  const Case cases[] = {
      {false, false, {"start waiter /1 4 8 12"}, "waiter waiter_pid=700 job=none"},
      {true, false, {"start waiter /1 4 8 12 leaving the job"}, "waiter waiter_pid=700 job=left"},
      {true,
       true,
       {"start waiter /1 4 8 12 leaving the job", "start waiter /1 4 8 12"},
       "waiter waiter_pid=700 job=inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    FakePlatform os;
    os.inJob = c.inJob;
    os.jobRefusesBreakaway = c.refuses;
    RestartSequence(os, kMain, kNone);
    std::vector<std::string> starts, waiters;
    for (const std::string& step : os.ActionSteps()) {
      if (step.rfind("start waiter", 0) == 0) starts.push_back(step);
    }
    for (const std::string& line : os.TraceSteps()) {
      if (line.rfind("waiter ", 0) == 0) waiters.push_back(line);
    }
    EXPECT_EQ(c.starts, starts);
    EXPECT_EQ(std::vector<std::string>{c.trace}, waiters);
  }
}

struct WaiterCase {
  const char* name;
  std::wstring handOver;
  bool serverEnds;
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
    os.oldServer = {{500, c.serverEnds, c.serverEnds ? 1200u : 20000u}};
    RunPlugin(os);
    EXPECT_EQ(c.steps, os.ActionSteps());
  }
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, RestartWaiterTest,
    ::testing::Values(
        WaiterCase{"ServerEnded",
                   L"/NT 4 8 12",
                   true,
                   {"adopt event 4 restart 8 servers 12", kLoadClock, "wait for closes",
                    "wait for old server 20000 ms", kStart + "/NT", "end"}},
        WaiterCase{"ServerStillRunsAfterTheBound",
                   L"/1 4 8 12 16",
                   false,
                   {"adopt event 4 restart 8 servers 12 16", kLoadClock, "wait for closes",
                    "wait for old server 20000 ms", kStart + "/1", "end"}},
        // Only a whole hand-over is taken; anything else starts nothing.
        WaiterCase{"UnknownSwitch", L"/X 4 8 12", true, {"end"}},
        WaiterCase{"EmptyHandOver", L"", true, {"end"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sequences, HostDirWithBlanksIsPassedWholeAsTheProgram) {
  PluginDir = L"C:\\Program Files\\Srv\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  const std::string start = "start C:\\Program Files\\Srv\\plugins\\k\\..\\..\\Ardentel.exe | /1";
  FakePlatform restart;
  restart.unopenableProcesses = {500};  // so it starts the server itself
  RestartSequence(restart, kMain, kNone);
  EXPECT_EQ(start, LastAction(restart));
  FakePlatform waiter;
  RestartWaiter(waiter, L"/1");
  EXPECT_EQ(start, LastAction(waiter));
}

}  // namespace

namespace {

// A path as logfmt writes it: quoted, each backslash escaped.
const std::string kPath = R"(path="C:\\S\\plugins\\k\\..\\..\\Ardentel.exe")";

struct TraceCase {
  const char* name;
  bool restart;
  ServerWindow main, service;
  std::function<void(FakePlatform&)> world;
  std::vector<std::string> trace;
};

class SequenceTrace : public ::testing::TestWithParam<TraceCase> {};

// kestrin.log tells what was found, closed and started, with process ids,
// in the order it happened.
TEST_P(SequenceTrace, TellsWhatTheSequenceDidInOrder) {
  const TraceCase& c = GetParam();
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  if (c.world) c.world(os);
  if (c.restart) {
    RestartSequence(os, c.main, c.service);
  } else {
    StopSequence(os, c.main, c.service);
  }
  EXPECT_EQ(c.trace, os.TraceSteps());
  // Every line lands in the plugin's folder.
  const std::string lines = os.appended[L"C:\\S\\plugins\\k\\kestrin.log"];
  EXPECT_EQ(c.trace.size(), static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')));
}

INSTANTIATE_TEST_SUITE_P(
    Events, SequenceTrace,
    ::testing::Values(
        TraceCase{"Stop",
                  false,
                  kMain,
                  kService,
                  nullptr,
                  {"stop main=500 service=501", "close window=main server_pid=500",
                   "close window=service server_pid=501"}},
        TraceCase{"StopWithAServiceWindowOnly",
                  false,
                  kNone,
                  kService,
                  nullptr,
                  {"stop main=- service=501", "close window=service server_pid=501"}},
        TraceCase{"StopWhoseWindowsProcessIsUnknown",
                  false,
                  {10, 0},
                  kNone,
                  nullptr,
                  {"stop main=- service=-", "close window=main server_pid=-"}},
        TraceCase{"StopWithThePageWrittenInPlace",
                  false,
                  kMain,
                  kNone,
                  [](FakePlatform& os) {
                    os.pageWrite = {PageWrite::kWrittenInPlace, 32};
                  },
                  {"stop main=500 service=-", "page-in-place error=32",
                   "close window=main server_pid=500"}},
        TraceCase{"StopWithThePageNotWritten",
                  false,
                  kMain,
                  kNone,
                  [](FakePlatform& os) {
                    os.pageWrite = {PageWrite::kNotWritten, 5};
                  },
                  {"stop main=500 service=-", "page-not-written error=5",
                   "close window=main server_pid=500"}},
        TraceCase{"RestartHandedToAWaiter",
                  true,
                  kMain,
                  kService,
                  nullptr,
                  {"restart main=500 service=501", "waiter waiter_pid=700 job=left",
                   "close window=main server_pid=500", "close window=service server_pid=501"}},
        TraceCase{
            "RestartWithNoProcessToWaitFor",
            true,
            kMain,
            kNone,
            [](FakePlatform& os) { os.unopenableProcesses = {500}; },
            {"restart main=500 service=-", "no-waiter reason=server-process-not-opened",
             "close window=main server_pid=500", "started server_pid=900 switch=/1 " + kPath}},
        TraceCase{"RestartWithoutAWaiter",
                  true,
                  kMain,
                  kService,
                  [](FakePlatform& os) { os.waiterFails = true; },
                  {"restart main=500 service=501", "no-waiter reason=waiter-not-started error=5",
                   "close window=main server_pid=500", "close window=service server_pid=501",
                   "started server_pid=900 switch=/NT " + kPath}},
        TraceCase{"RestartWhoseStartFails",
                  true,
                  {-10, 500},
                  {-20, 501},
                  [](FakePlatform& os) { os.startFails = true; },
                  {"restart main=500 service=501", "no-waiter reason=no-window-to-close",
                   "start-failed error=2 " + kPath}},
        TraceCase{"RestartWithoutTheServersFile",
                  true,
                  kMain,
                  kService,
                  [](FakePlatform& os) {
                    os.missingFiles.insert(L"C:\\S\\plugins\\k\\..\\..\\Ardentel.exe");
                  },
                  {"restart main=500 service=501", "not-restarted reason=missing " + kPath}},
        TraceCase{"RestartOfAServerFileThatIsNoProgram",
                  true,
                  kMain,
                  kNone,
                  [](FakePlatform& os) {
                    os.notPrograms.insert(L"C:\\S\\plugins\\k\\..\\..\\Ardentel.exe");
                  },
                  {"restart main=500 service=-", "not-restarted reason=not-a-program " + kPath}}),
    [](const auto& info) { return std::string(info.param.name); });

// The waiter's part: how the old server ended, or did not, the start, and
// whether the new server came up.
TEST(WaiterTrace, TellsWhenEachOldServerProcessEndedAndWhatStarted) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform ended;
  ended.clockStep = 0;
  ended.oldServer = {{500, true, 1200}, {501, true, 1350}};
  RestartWaiter(ended, L"/NT");
  EXPECT_EQ((std::vector<std::string>{"old-server-ended server_pid=500 after_ms=1200",
                                      "old-server-ended server_pid=501 after_ms=1350",
                                      "started server_pid=900 switch=/NT " + kPath,
                                      "server-up server_pid=900 after_ms=100"}),
            ended.TraceSteps());

  FakePlatform running;
  running.oldServer = {{500, false, 20000}};
  running.startFails = true;
  RestartWaiter(running, L"/1");
  EXPECT_EQ((std::vector<std::string>{"old-server-running server_pid=500 after_ms=20000",
                                      "start-failed error=2 " + kPath}),
            running.TraceSteps());
  EXPECT_EQ(0, running.exitWaits);
}

struct WatchCase {
  const char* name;
  std::function<void(FakePlatform&)> world;
  std::string outcome;  // the waiter's last trace line
  int looks;            // waits on the new server's process, 100 ms each at most
};

class NewServerWatch : public ::testing::TestWithParam<WatchCase> {};

// After the start, the waiter watches the new server until it shows a window
// of its own, ends, or 30 s pass, and says which; it sleeps on the process
// between looks, and a window of any other process does not count.
TEST_P(NewServerWatch, TellsWhetherTheNewServerCameUp) {
  const WatchCase& c = GetParam();
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  os.clockStep = 0;  // only the waits on the process move the clock
  // The old server's last window, another folder's server and a folder window.
  os.windowsInFront = {{5, "Ardentel", "ArdentelServer", 0, 500},
                       {6, "Ardentel", "ArdentelServer", 0, 600},
                       {7, "Ardentel - NT Service", "ArdentelServer", 0, 600},
                       {8, "Ardentel", "CabinetWClass", 0, 900}};
  c.world(os);
  RestartWaiter(os, L"/1");
  const std::vector<std::string> trace = os.TraceSteps();
  ASSERT_EQ(3u, trace.size()) << ::testing::PrintToString(trace);
  EXPECT_EQ("started server_pid=900 switch=/1 " + kPath, trace[1]);
  EXPECT_EQ(c.outcome, trace[2]);
  EXPECT_EQ(c.looks, os.exitWaits);
  EXPECT_FALSE(os.clockOverrun);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, NewServerWatch,
    ::testing::Values(
        WatchCase{"ComesUpAtOnce", [](FakePlatform&) {}, "server-up server_pid=900 after_ms=100",
                  1},
        WatchCase{"ComesUpLater", [](FakePlatform& os) { os.newServerAfterMs = 2450; },
                  "server-up server_pid=900 after_ms=2500", 25},
        WatchCase{"ShowsItsServiceWindowOnly",
                  [](FakePlatform& os) {
                    os.newServerAfterMs = 300;
                    os.newServerTitle = "Ardentel - NT Service";
                  },
                  "server-up server_pid=900 after_ms=300", 3},
        WatchCase{"ExitsAtOnce",
                  [](FakePlatform& os) {
                    os.newServer = FakePlatform::NewServer::kExits;
                    os.newServerAfterMs = 40;
                    os.newServerExitCode = 3;
                  },
                  "server-exited server_pid=900 code=3 after_ms=40", 1},
        WatchCase{"ExitsAfterSeconds",
                  [](FakePlatform& os) {
                    os.newServer = FakePlatform::NewServer::kExits;
                    os.newServerAfterMs = 4321;
                    os.newServerExitCode = 3221225477u;
                  },
                  "server-exited server_pid=900 code=3221225477 after_ms=4321", 44},
        WatchCase{"NeverShowsAWindow",
                  [](FakePlatform& os) { os.newServer = FakePlatform::NewServer::kNeither; },
                  "server-no-window server_pid=900 after_ms=30000", 300},
        // A dialog it owns is no server window.
        WatchCase{"ShowsOnlyAnOwnedDialog",
                  [](FakePlatform& os) {
                    os.newServer = FakePlatform::NewServer::kNeither;
                    os.windowsInFront.push_back({9, "Ardentel", "#32770", 5, 900});
                  },
                  "server-no-window server_pid=900 after_ms=30000", 300},
        // Without a clock, the looks still end at the bound.
        WatchCase{"WithoutAClock",
                  [](FakePlatform& os) {
                    os.newServer = FakePlatform::NewServer::kNeither;
                    os.clockBound = false;
                  },
                  "server-no-window server_pid=900 after_ms=30000", 300}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
