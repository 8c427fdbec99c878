#include "host_control/waiter.h"

#include <gtest/gtest.h>

#include <functional>

#include "entry/run_plugin.h"
#include "fake_platform.h"
#include "folders/plugin_paths.h"

namespace {

const std::string kHostExe = "C:\\S\\plugins\\k\\..\\..\\Ardentel.exe";
const std::string kStart = "start " + kHostExe + " | ";
const std::string kLoadClock = "load clock";
const std::string kWaitForCloses = "wait for 4 8 up to 12000 ms";
// A path as logfmt writes it: quoted, each backslash escaped.
const std::string kPath = R"(path="C:\\S\\plugins\\k\\..\\..\\Ardentel.exe")";

void SetFolders() {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
}

HandOver Made(const wchar_t* hostSwitch, std::initializer_list<std::uint32_t> servers) {
  HandOver h{hostSwitch, 4, 8};
  for (const std::uint32_t server : servers) h.servers[h.serverCount++] = server;
  return h;
}

// The old server's two processes run the program a restart starts: the
// plugin's own server.
void OwnServer(FakePlatform& os) {
  os.programs[500] = L"C:\\S\\Ardentel.exe";
  os.programs[501] = L"C:\\S\\Ardentel.exe";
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
    os.handOver = c.handOver;
    os.clockStep = 0;  // only the waits move the clock
    OwnServer(os);
    if (c.world) c.world(os);
    RunPlugin(os);
    EXPECT_EQ(c.steps, os.ActionSteps());
  }
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, Waiter,
    ::testing::Values(WaiterCase{"ServerEnded",
                                 L"/NT 4 8 12",
                                 nullptr,
                                 {kLoadClock, kWaitForCloses, "wait for 12 up to 20000 ms",
                                  kStart + "/NT", "end"}},
                      WaiterCase{
                          "ServerStillRunsAtTheBound",
                          L"/1 4 8 12 16",
                          [](FakePlatform& os) {
                            os.oldProcesses[500].endsAt.reset();
                            os.oldProcesses[501].endsAt.reset();
                          },
                          {kLoadClock, kWaitForCloses, "wait for 12 16 up to 20000 ms",
                           "end process 12", "end process 16", "wait for 12 16 up to 5000 ms",
                           "wait for 16 up to 5000 ms", kStart + "/1", "end"}},
                      // A stop's waiter starts nothing.
                      WaiterCase{"Stop",
                                 L"- 4 8 12",
                                 [](FakePlatform& os) { os.oldProcesses[500].endsAt.reset(); },
                                 {kLoadClock, kWaitForCloses, "wait for 12 up to 20000 ms",
                                  "end process 12", "wait for 12 up to 5000 ms", "end"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A hand-over that is not whole, as a variable that the server's process
// inherited by mistake: the trace says so, and the request is handled as it
// would be without one. Nothing is waited for, ended or started.
TEST(Waiter, AHandOverThatIsRefusedIsTracedAndTheRequestHandledAsUsual) {
  for (const wchar_t* text : {L"", L"/X 4 8 12", L"/1 4 8 4294967295"}) {
    SCOPED_TRACE(Narrow(text));
    PluginDir.clear();
    HostDir.clear();
    FakePlatform os;
    os.programFolder = L"C:\\S\\plugins\\k";
    os.windows["Ardentel"] = 10;
    os.handOver = text;
    RunPlugin(os);
    EXPECT_EQ((std::vector<std::string>{
                  "load 101", "write C:\\S\\plugins\\k\\include.aqx <panel/>\r\n", "end"}),
              os.ActionSteps());
    const std::vector<std::string> trace = os.TraceSteps();
    ASSERT_EQ(1u, trace.size());
    EXPECT_EQ(0u, trace[0].rfind("hand-over-refused reason=", 0)) << trace[0];
    EXPECT_EQ(1u, os.appended.count(L"C:\\S\\plugins\\k\\kestrin.log"));
  }
  // The routes that write no page leave the folders unset, as without one.
  FakePlatform about;
  about.windows["Ardentel"] = 10;
  about.arguments = L"/About";
  about.handOver = L"";
  RunPlugin(about);
  EXPECT_EQ(std::vector<std::string>{"about"}, about.ActionSteps());
  EXPECT_TRUE(PluginDir.empty() && HostDir.empty());
}

struct OldServerCase {
  const char* name;
  std::function<void(FakePlatform&)> world;
  std::vector<std::string> ends;   // the processes ended, as steps
  std::vector<std::string> trace;  // the waiter's lines on the old server
};

class OldServer : public ::testing::TestWithParam<OldServerCase> {};

// How each process of the old server ended, and whether the waiter ended
// it: only its own server's, only one it held from the start, only once the
// bound has passed. Times count from the close requests; the clock moves
// only with the waits.
TEST_P(OldServer, EachProcessEndsOrIsEndedAtTheBound) {
  const OldServerCase& c = GetParam();
  SetFolders();
  FakePlatform os;
  os.clockStep = 0;
  OwnServer(os);
  c.world(os);
  RunWaiter(os, Made(L"", {12, 16}));
  std::vector<std::string> ends;
  for (const std::string& step : os.ActionSteps()) {
    if (step.rfind("end process ", 0) == 0) ends.push_back(step);
  }
  EXPECT_EQ(c.ends, ends);
  EXPECT_EQ(c.trace, os.TraceSteps());
  // It lets go of everything the hand-over gave it.
  EXPECT_EQ((std::vector<HeldHandle>{12, 16, 4, 8}), os.letGo);
  EXPECT_FALSE(os.clockOverrun);
}

INSTANTIATE_TEST_SUITE_P(
    Processes, OldServer,
    ::testing::Values(
        OldServerCase{"EndsByItself",
                      [](FakePlatform&) {},
                      {},
                      {"old-server-ended server_pid=500 after_ms=1200",
                       "old-server-ended server_pid=501 after_ms=1350"}},
        OldServerCase{"OneEndsTheOtherIsEndedAtTheBound",
                      [](FakePlatform& os) {
                        os.oldProcesses[501].endsAt.reset();
                        os.oldProcesses[501].goneAfterEndMs = 30;
                      },
                      {"end process 16"},
                      {"old-server-ended server_pid=500 after_ms=1200",
                       "old-server-ended-by-force server_pid=501 after_ms=20030"}},
        // Windows refuses to end a process on its way out; it goes by itself.
        OldServerCase{"EndsWhileBeingForced",
                      [](FakePlatform& os) {
                        os.oldProcesses[500].endsAt = 21000;
                        os.oldProcesses[500].endError = 5;
                      },
                      {"end process 12"},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-ended server_pid=500 after_ms=21000"}},
        // Another user's server: the right to end it was refused.
        OldServerCase{"CannotBeEnded",
                      [](FakePlatform& os) {
                        os.oldProcesses[500].endsAt.reset();
                        os.oldProcesses[500].endError = 5;
                      },
                      {"end process 12"},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-running server_pid=500 after_ms=25000 reason=end-failed "
                       "error=5"}},
        OldServerCase{"EndedButNotGone",
                      [](FakePlatform& os) {
                        os.oldProcesses[500].endsAt.reset();
                        os.oldProcesses[500].goneAfterEndMs.reset();
                      },
                      {"end process 12"},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-running server_pid=500 after_ms=25000 reason=end-failed "
                       "error=258"}},
        // Taken only because no window was the own server's: left running.
        OldServerCase{"NotTheOwnServer",
                      [](FakePlatform& os) {
                        os.programs[500] = L"D:\\Other\\Ardentel.exe";
                        os.oldProcesses[500].endsAt.reset();
                      },
                      {},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-running server_pid=500 after_ms=20000 reason=not-own"}},
        OldServerCase{"ItsProgramCannotBeRead",
                      [](FakePlatform& os) {
                        os.programs.erase(500);
                        os.oldProcesses[500].endsAt.reset();
                      },
                      {},
                      {"old-server-ended server_pid=501 after_ms=1350",
                       "old-server-running server_pid=500 after_ms=20000 reason=not-own"}},
        // Waits that fail take their whole time: the bound comes as usual.
        OldServerCase{"TheWaitsFail",
                      [](FakePlatform& os) { os.waitsFail = true; },
                      {"end process 12", "end process 16"},
                      {"old-server-running server_pid=500 after_ms=25000 reason=end-failed "
                       "error=258",
                       "old-server-running server_pid=501 after_ms=25000 reason=end-failed "
                       "error=258"}},
        // The request never said that its closes were sent: after 12 s the
        // waiter goes on as if they were.
        OldServerCase{"TheClosesAreNeverSaidToBeSent",
                      [](FakePlatform& os) {
                        os.closesSentAt.reset();
                        os.oldProcesses[500].endsAt = 13000;
                        os.oldProcesses[501].endsAt = 12000 + 20000 + 1;
                      },
                      {"end process 16"},
                      {"old-server-ended server_pid=500 after_ms=1000",
                       "old-server-ended-by-force server_pid=501 after_ms=20000"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the process of a stop or restart that has ended ends the wait for
// the closes as well: a server that ends its plugins as it closes.
TEST(Waiter, TheRequestsEndCountsAsTheClosesSent) {
  SetFolders();
  FakePlatform os;
  os.clockStep = 0;
  os.closesSentAt.reset();
  os.requestEndsAt = 3000;
  os.oldProcesses[500].endsAt = 4200;
  RunWaiter(os, Made(L"", {12}));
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
  RunWaiter(os, Made(L"/1", {12}));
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
  RunWaiter(ended, Made(L"/NT", {12, 16}));
  EXPECT_EQ((std::vector<std::string>{"old-server-ended server_pid=500 after_ms=1200",
                                      "old-server-ended server_pid=501 after_ms=1350",
                                      "started server_pid=900 switch=/NT " + kPath,
                                      "server-up server_pid=900 after_ms=100"}),
            ended.TraceSteps());

  FakePlatform failed;
  failed.startFails = true;
  failed.clockStep = 0;
  RunWaiter(failed, Made(L"/1", {12}));
  EXPECT_EQ((std::vector<std::string>{"old-server-ended server_pid=500 after_ms=1200",
                                      "start-failed error=2 " + kPath}),
            failed.TraceSteps());
  EXPECT_EQ(0, failed.exitWaits);
}

TEST(Waiter, HostDirWithBlanksIsPassedWholeAsTheProgram) {
  PluginDir = L"C:\\Program Files\\Srv\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  RunWaiter(os, Made(L"/1", {12}));
  const std::vector<std::string> actions = os.ActionSteps();
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ("start C:\\Program Files\\Srv\\plugins\\k\\..\\..\\Ardentel.exe | /1", actions.back());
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
  RunWaiter(os, Made(L"/1", {12}));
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
