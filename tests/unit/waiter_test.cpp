#include "host_control/waiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "entry/run_plugin.h"
#include "fake_platform.h"
#include "folders/plugin_paths.h"

namespace {

const std::string kHostExe = "C:\\S\\plugins\\k\\..\\..\\Ardentel.exe";
const std::string kStart = "start " + kHostExe + " | ";
const std::string kWaitForCloses = "wait for 4 8 up to 12000 ms";
// A path as logfmt writes it: quoted, each backslash escaped.
const std::string kPath = R"(path="C:\\S\\plugins\\k\\..\\..\\Ardentel.exe")";

void SetFolders() {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
}

// The hand-over of the fake's world: the closes-sent event 4, the request 8,
// and the old server's processes 12 and 16 with their marks 20 and 24.
HandOver Made(const wchar_t* hostSwitch, std::size_t servers) {
  HandOver h{hostSwitch, 4, 8, {}, 0, L""};
  const ServerHandles all[] = {{12, 20}, {16, 24}};
  for (std::size_t i = 0; i < servers; ++i) h.servers[h.serverCount++] = all[i];
  return h;
}

// The old server's two processes run the program a restart starts: the
// plugin's own server.
void OwnServer(FakePlatform& os) {
  os.programs[500] = L"C:\\S\\Ardentel.exe";
  os.programs[501] = L"C:\\S\\Ardentel.exe";
}

// The steps that end a process or start a server.
std::vector<std::string> EndsAndStarts(const FakePlatform& os) {
  std::vector<std::string> steps;
  for (const std::string& step : os.ActionSteps()) {
    if (step.rfind("end process ", 0) == 0 || step.rfind("start ", 0) == 0) steps.push_back(step);
  }
  return steps;
}

struct WaiterCase {
  const char* name;
  std::wstring handOver;
  std::function<void(FakePlatform&)> world;
  std::vector<std::string> steps;
};

class Waiter : public ::testing::TestWithParam<WaiterCase> {};

// Whatever its command line says, a waiter waits for the closes, then for the
// old server at most 20 s, ends it where it still runs, and for a restart
// starts the new one.
TEST_P(Waiter, WaitsEndsAndStartsWhateverItsCommandLine) {
  const WaiterCase& c = GetParam();
  for (const wchar_t* request : {L"", L"action=Stop", L"action=Restart", L"/About", L"/Config"}) {
    SCOPED_TRACE(Narrow(request));
    PluginDir.clear();
    HostDir.clear();
    FakePlatform os;
    os.programFolder = L"C:\\S\\plugins\\k";
    os.windows["Ardentel"] = 10;
    os.arguments = request;
    os.variables[kHandOverVariable] = c.handOver;
    os.clockStep = 0;  // only the waits move the clock
    OwnServer(os);
    if (c.world) c.world(os);
    RunPlugin(os);
    EXPECT_EQ(c.steps, os.ActionSteps());
  }
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, Waiter,
    ::testing::Values(
        WaiterCase{"ServerEnded",
                   L"/NT 4 8 12 20",
                   nullptr,
                   {kWaitForCloses, "wait for 12 up to 20000 ms", kStart + "/NT", "end"}},
        // At the bound, a last look; then each process asked to close is
        // ended, and given 5 s more.
        WaiterCase{
            "ServerStillRunsAtTheBound",
            L"/1 4 8 12 20 16 24",
            [](FakePlatform& os) {
              os.oldProcesses[500].endsAt.reset();
              os.oldProcesses[501].endsAt.reset();
            },
            {kWaitForCloses, "wait for 12 16 up to 20000 ms", "wait for 12 16 up to 0 ms",
             "wait for 20 up to 0 ms", "end process 12", "wait for 24 up to 0 ms", "end process 16",
             "wait for 12 16 up to 5000 ms", "wait for 16 up to 5000 ms", kStart + "/1", "end"}},
        // A stop's waiter starts nothing.
        WaiterCase{
            "Stop",
            L"- 4 8 12 20",
            [](FakePlatform& os) { os.oldProcesses[500].endsAt.reset(); },
            {kWaitForCloses, "wait for 12 up to 20000 ms", "wait for 12 up to 0 ms",
             "wait for 20 up to 0 ms", "end process 12", "wait for 12 up to 5000 ms", "end"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::function<void(FakePlatform&)> world;
  const char* reason;
};

class RefusedHandOver : public ::testing::TestWithParam<RefusedCase> {};

// A hand-over that is not whole, or whose handles are not what a request
// of this program gives its waiter, as a variable that the server's process
// inherited by mistake: the trace says so, and the request is handled as it
// would be without one. Nothing is waited for, ended, let go or started.
TEST_P(RefusedHandOver, IsTracedAndTheRequestHandledAsUsual) {
  const RefusedCase& c = GetParam();
  PluginDir.clear();
  HostDir.clear();
  FakePlatform os;
  os.programFolder = L"C:\\S\\plugins\\k";
  os.windows["Ardentel"] = 10;
  os.variables[kHandOverVariable] = L"/NT 4 8 12 20 16 24";
  OwnServer(os);
  c.world(os);
  RunPlugin(os);
  EXPECT_EQ((std::vector<std::string>{"load 101",
                                      "write C:\\S\\plugins\\k\\include.aqx <panel/>\r\n", "end"}),
            os.ActionSteps());
  EXPECT_EQ(std::vector<std::string>{std::string("hand-over-refused reason=") + c.reason},
            os.TraceSteps());
  EXPECT_EQ(1u, os.appended.count(L"C:\\S\\plugins\\k\\kestrin.log"));
  EXPECT_TRUE(os.letGo.empty());
  EXPECT_TRUE(os.variables.empty()) << "a variable stayed for the programs it starts";
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusedHandOver,
    ::testing::Values(
        RefusedCase{"Empty", [](FakePlatform& os) { os.variables[kHandOverVariable] = L""; },
                    "empty"},
        RefusedCase{"UnknownSwitch",
                    [](FakePlatform& os) { os.variables[kHandOverVariable] = L"/X 4 8 12 20"; },
                    "unknown-switch"},
        RefusedCase{
            "APseudoHandle",
            [](FakePlatform& os) { os.variables[kHandOverVariable] = L"/1 4 8 4294967295 20"; },
            "pseudo-handle"},
        // The name of the variable before it served Stop too: never taken.
        RefusedCase{"TheOldName",
                    [](FakePlatform& os) {
                      os.variables.clear();
                      os.variables[kOldHandOverVariable] = L"/NT 4 8 12 20 16 24";
                    },
                    "old-name"},
        RefusedCase{
            "TheOldNameBesideTheNew",
            [](FakePlatform& os) { os.variables[kOldHandOverVariable] = L"/NT 4 8 12 20 16 24"; },
            "old-name"},
        // Well formed, as copied into a service's environment: the handles
        // are this process's own, of whatever kind.
        RefusedCase{"FromAnotherProcess", [](FakePlatform& os) { os.origins[4242].parent = 1234; },
                    "not-from-parent"},
        RefusedCase{"WithoutAnOrigin", [](FakePlatform& os) { os.origins.clear(); },
                    "not-from-parent"},
        RefusedCase{"TheRequestAnEvent", [](FakePlatform& os) { os.held[8] = {L"Event"}; },
                    "not-from-parent"},
        RefusedCase{"TheRequestNoHandle", [](FakePlatform& os) { os.held.erase(8); },
                    "not-from-parent"},
        RefusedCase{"TheClosesEventAProcess",
                    [](FakePlatform& os) {
                      os.held[4] = {L"Process", 77};
                    },
                    "not-an-event"},
        RefusedCase{"AMarkAFile", [](FakePlatform& os) { os.held[24] = {L"File"}; },
                    "not-an-event"},
        RefusedCase{"AServerAnEvent", [](FakePlatform& os) { os.held[16] = {L"Event"}; },
                    "not-a-process"},
        RefusedCase{"AServerNoHandle", [](FakePlatform& os) { os.held.erase(12); },
                    "not-a-process"}),
    [](const auto& info) { return std::string(info.param.name); });

// The routes that write no page leave the folders unset, as without one.
TEST(RefusedHandOver, LeavesTheFoldersUnsetForTheRoutesThatWriteNoPage) {
  PluginDir.clear();
  HostDir.clear();
  FakePlatform about;
  about.windows["Ardentel"] = 10;
  about.arguments = L"/About";
  about.variables[kHandOverVariable] = L"/NT 4 8 12 20";
  about.origins[4242].parent = 1;
  RunPlugin(about);
  EXPECT_EQ(std::vector<std::string>{"about"}, about.ActionSteps());
  EXPECT_TRUE(PluginDir.empty() && HostDir.empty());
}

// Where Windows cannot name the kinds, a process still shows by its id.
TEST(Waiter, TakesAHandOverWhoseKindsCannotBeRead) {
  SetFolders();
  FakePlatform os;
  os.clockStep = 0;
  for (auto& [handle, held] : os.held) held.kind.clear();
  EXPECT_STREQ("", RunWaiter(os, Made(L"", 2)));
  EXPECT_EQ((std::vector<std::string>{"old-server-ended server_pid=500 after_ms=1200",
                                      "old-server-ended server_pid=501 after_ms=1350"}),
            os.TraceSteps());
}

struct OldServerCase {
  const char* name;
  std::function<void(FakePlatform&)> world;
  std::vector<std::string> ends;   // the processes ended and the server started, as steps
  std::vector<std::string> trace;  // the waiter's lines
};

class OldServer : public ::testing::TestWithParam<OldServerCase> {};

const std::string kStarted = "started server_pid=900 switch=/1 " + kPath;

// How each process of the old server ended, and whether the waiter ended
// it: only its own server's, only one it held from the start, only one that
// was asked to close, only once the bound has passed. A restart starts the
// new server only once no old one runs. Times count from the close
// requests; the clock moves only with the waits.
TEST_P(OldServer, EachProcessEndsOrIsEndedAtTheBound) {
  const OldServerCase& c = GetParam();
  SetFolders();
  FakePlatform os;
  os.clockStep = 0;
  os.newServer = FakePlatform::NewServer::kNeither;
  OwnServer(os);
  c.world(os);
  EXPECT_STREQ("", RunWaiter(os, Made(L"/1", 2)));
  EXPECT_EQ(c.ends, EndsAndStarts(os));
  std::vector<std::string> trace = os.TraceSteps();
  if (!trace.empty() && trace.back().rfind("server-no-window ", 0) == 0) trace.pop_back();
  EXPECT_EQ(c.trace, trace);
  // It lets go of everything the hand-over gave it, and of the new server.
  std::vector<HeldHandle> held = {12, 20, 16, 24, 4, 8};
  if (std::count(c.trace.begin(), c.trace.end(), kStarted)) held.push_back(36);
  EXPECT_EQ(held, os.letGo);
  EXPECT_FALSE(os.clockOverrun);
}

INSTANTIATE_TEST_SUITE_P(
    Processes, OldServer,
    ::testing::Values(
        OldServerCase{"EndsByItself",
                      [](FakePlatform&) {},
                      {kStart + "/1"},
                      {"old-server-ended server_pid=500 after_ms=1200",
                       "old-server-ended server_pid=501 after_ms=1350", kStarted}},
        OldServerCase{"OneEndsTheOtherIsEndedAtTheBound",
                      [](FakePlatform& os) {
                        os.oldProcesses[501].endsAt.reset();
                        os.oldProcesses[501].goneAfterEndMs = 30;
                      },
                      {"end process 16", kStart + "/1"},
                      {"old-server-ended server_pid=500 after_ms=1200",
                       "old-server-ended-by-force server_pid=501 after_ms=20030", kStarted}},
        // Right at the bound the last look sees it gone: it is not ended.
        OldServerCase{"EndsRightAtTheBound",
                      [](FakePlatform& os) { os.oldProcesses[500].endsAt = 20000; },
                      {kStart + "/1"},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-ended server_pid=500 after_ms=20000", kStarted}},
        OldServerCase{"EndsJustAfterTheBound",
                      [](FakePlatform& os) { os.oldProcesses[500].endsAt = 20001; },
                      {"end process 12", kStart + "/1"},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-ended-by-force server_pid=500 after_ms=20000", kStarted}},
        // Windows refuses to end a process on its way out; it goes by itself.
        OldServerCase{"EndsWhileBeingForced",
                      [](FakePlatform& os) {
                        os.oldProcesses[500].endsAt = 21000;
                        os.oldProcesses[500].endError = 5;
                      },
                      {"end process 12", kStart + "/1"},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-ended server_pid=500 after_ms=21000", kStarted}},
        // Another user's server: the right to end it was refused. A new
        // server would give way to it: none is started.
        OldServerCase{"CannotBeEnded",
                      [](FakePlatform& os) {
                        os.oldProcesses[500].endsAt.reset();
                        os.oldProcesses[500].endError = 5;
                      },
                      {"end process 12"},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-running server_pid=500 after_ms=25000 reason=end-failed "
                       "error=5",
                       "not-started reason=old-server-running"}},
        OldServerCase{"EndedButNotGone",
                      [](FakePlatform& os) {
                        os.oldProcesses[500].endsAt.reset();
                        os.oldProcesses[500].goneAfterEndMs.reset();
                      },
                      {"end process 12"},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-running server_pid=500 after_ms=25000 reason=end-failed "
                       "error=258",
                       "not-started reason=old-server-running"}},
        // Taken only because no window was the own server's: left running.
        OldServerCase{"NotTheOwnServer",
                      [](FakePlatform& os) {
                        os.programs[500] = L"D:\\Other\\Ardentel.exe";
                        os.oldProcesses[500].endsAt.reset();
                      },
                      {},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-running server_pid=500 after_ms=20000 reason=not-own",
                       "not-started reason=old-server-running"}},
        OldServerCase{"ItsProgramCannotBeRead",
                      [](FakePlatform& os) {
                        os.programs.erase(500);
                        os.oldProcesses[500].endsAt.reset();
                      },
                      {},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-running server_pid=500 after_ms=20000 "
                       "reason=program-unreadable",
                       "not-started reason=old-server-running"}},
        // The request ended between its two windows' closes, of two
        // processes: only the one asked to close is ended.
        OldServerCase{"OneWasNeverAskedToClose",
                      [](FakePlatform& os) {
                        os.eventSetAt[24].reset();
                        os.oldProcesses[500].endsAt.reset();
                        os.oldProcesses[501].endsAt.reset();
                      },
                      {"end process 12"},
                      {"old-server-running server_pid=501 after_ms=20000 reason=not-asked",
                       "old-server-ended-by-force server_pid=500 after_ms=20000",
                       "not-started reason=old-server-running"}},
        // Waits that fail at once sleep out their time: the bound comes as
        // usual, and as no mark can be read, nothing is ended.
        OldServerCase{"TheWaitsFail",
                      [](FakePlatform& os) { os.waitsFail = true; },
                      {},
                      {"old-server-running server_pid=500 after_ms=20000 reason=not-asked",
                       "old-server-running server_pid=501 after_ms=20000 reason=not-asked",
                       "not-started reason=old-server-running"}},
        // The request never said that its closes were sent, nor asked any
        // process to close: after 12 s the waiter goes on, and ends nothing.
        OldServerCase{"NeverAskedToClose",
                      [](FakePlatform& os) {
                        os.eventSetAt.clear();
                        os.oldProcesses[500].endsAt = 13000;
                        os.oldProcesses[501].endsAt = 12000 + 20000 + 1;
                      },
                      {},
                      {"old-server-ended server_pid=500 after_ms=1000",
                       "old-server-running server_pid=501 after_ms=20000 reason=not-asked",
                       "not-started reason=old-server-running"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The request may be ended at any step, as a server ends its plugins while
// it closes, or a job with them. The waiter ends only a process that the
// request had marked as asked before it was ended: with the two windows in
// two processes, the request ended between the closes has asked only the
// first.
TEST(Waiter, EndsOnlyWhatTheRequestAskedToCloseBeforeItWasEnded) {
  struct Case {
    int endsBeforeClose;
    std::vector<std::string> ends;
  };
  const Case cases[] = {
      {0, {}}, {1, {"end process 12"}}, {2, {"end process 12", "end process 16"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endsBeforeClose);
    SetFolders();
    FakePlatform request;
    request.requestEndsBeforeClose = c.endsBeforeClose;
    StopSequence(request, {10, 500}, {20, 501});
    ASSERT_EQ(6u, request.waiterInherited.size());

    FakePlatform waiter;
    waiter.clockStep = 0;
    OwnServer(waiter);
    waiter.eventSetAt.clear();
    for (const HeldHandle event : request.signalled) waiter.eventSetAt[event] = 0;
    waiter.requestEndsAt = 0;
    waiter.oldProcesses[500].endsAt.reset();
    waiter.oldProcesses[501].endsAt.reset();
    EXPECT_STREQ("", RunWaiter(waiter, *ParseHandOver(L"- 4 8 12 20 16 24").handOver));
    EXPECT_EQ(c.ends, EndsAndStarts(waiter));
  }
}

// Only the process of a stop or restart that has ended ends the wait for
// the closes as well: a server that ends its plugins as it closes.
TEST(Waiter, TheRequestsEndCountsAsTheClosesSent) {
  SetFolders();
  FakePlatform os;
  os.clockStep = 0;
  os.eventSetAt[4].reset();
  os.requestEndsAt = 3000;
  os.oldProcesses[500].endsAt = 4200;
  RunWaiter(os, Made(L"", 1));
  EXPECT_EQ(std::vector<std::string>{"old-server-ended server_pid=500 after_ms=1200"},
            os.TraceSteps());
}

// Without a clock the bound still comes, after the waits' whole times.
TEST(Waiter, WithoutAClockTheBoundStillComes) {
  SetFolders();
  FakePlatform os;
  os.clockBound = false;
  OwnServer(os);
  os.oldProcesses[500].endsAt.reset();
  RunWaiter(os, Made(L"/1", 1));
  const std::vector<std::string> trace = os.TraceSteps();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ("old-server-ended-by-force server_pid=500 after_ms=20000", trace[0]);
}

// The waiter's part: how the old server ended, the start, and whether the
// new server came up.
TEST(WaiterTrace, TellsWhenEachOldServerProcessEndedAndWhatStarted) {
  SetFolders();
  FakePlatform ended;
  ended.clockStep = 0;
  RunWaiter(ended, Made(L"/NT", 2));
  EXPECT_EQ((std::vector<std::string>{"old-server-ended server_pid=500 after_ms=1200",
                                      "old-server-ended server_pid=501 after_ms=1350",
                                      "started server_pid=900 switch=/NT " + kPath,
                                      "server-up server_pid=900 after_ms=100"}),
            ended.TraceSteps());

  FakePlatform failed;
  failed.startFails = true;
  failed.clockStep = 0;
  RunWaiter(failed, Made(L"/1", 1));
  EXPECT_EQ((std::vector<std::string>{"old-server-ended server_pid=500 after_ms=1200",
                                      "start-failed error=2 " + kPath}),
            failed.TraceSteps());
  EXPECT_EQ(0, failed.exitWaits);
}

TEST(Waiter, HostDirWithBlanksIsPassedWholeAsTheProgram) {
  PluginDir = L"C:\\Program Files\\Srv\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  RunWaiter(os, Made(L"/1", 1));
  const std::vector<std::string> starts = EndsAndStarts(os);
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ("start C:\\Program Files\\Srv\\plugins\\k\\..\\..\\Ardentel.exe | /1", starts.back());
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
  SetFolders();
  FakePlatform os;
  os.clockStep = 0;  // only the waits on the process move the clock
  // The old server's last window, another folder's server and a folder window.
  os.windowsInFront = {{5, "Ardentel", "ArdentelServer", 0, 500},
                       {6, "Ardentel", "ArdentelServer", 0, 600},
                       {7, "Ardentel - NT Service", "ArdentelServer", 0, 600},
                       {8, "Ardentel", "CabinetWClass", 0, 900}};
  c.world(os);
  RunWaiter(os, Made(L"/1", 1));
  const std::vector<std::string> trace = os.TraceSteps();
  ASSERT_EQ(3u, trace.size()) << ::testing::PrintToString(trace);
  EXPECT_EQ("started server_pid=900 switch=/1 " + kPath, trace[1]);
  EXPECT_EQ(c.outcome, trace[2]);
  EXPECT_EQ(c.looks, os.exitWaits);
  EXPECT_EQ(36u, os.letGo.back()) << "the new server's handle was kept";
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
