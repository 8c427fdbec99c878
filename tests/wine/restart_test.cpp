// Restart against servers that behave like real ones: a server keeps its
// port and its single-instance lock until its process ends, may live on for
// seconds after its windows are gone, and ends its running plugins, Kestrin
// among them, as soon as its windows are gone. Whatever it does, a restart
// must leave exactly one server, started once the old one has ended, by
// itself or, at the bound, by force.
#include <gtest/gtest.h>

#include "harness.h"
#include "text/hand_over.h"

namespace {

// How long the restart waits for the old server after its close requests.
constexpr long long kBoundMs = 20000;

enum class Ended {
  kByItself,  // and the new server then runs as the one server
  kByForceAtTheBound,
};

struct SlowServerCase {
  const char* name;
  const wchar_t* hostArguments;
  bool viaWebPage;  // else the test runs Kestrin, and the server does not end it
  Ended ended;
  long long minAfterLastCloseMs;  // the new server's start, after the old one's last close
};

const SlowServerCase kSlowServers[] = {
    {"LingersAfterItsWindows", L"/1 /exit-delay:2500", false, Ended::kByItself, 2500},
    // The server ends the waiting Kestrin while it handles the last close.
    {"EndsItsPluginsThenLingers", L"/NT /exit-delay:2500", true, Ended::kByItself, 2500},
    {"LingersPastTheBound", L"/1 /exit-delay:26000", false, Ended::kByForceAtTheBound, kBoundMs},
    // Its window answers the close only after Kestrin stopped waiting for it;
    // the request stayed with it, and the server then ends before the bound.
    {"AnswersItsCloseLate", L"/1 /close-delay:22000", false, Ended::kByItself, 22000},
};

// Asks for a restart through the server's web page, as a user does.
void RestartThroughTheWebPage(unsigned short port) {
  const HttpAnswer answer = HttpGet(port, "/kestrin/?action=Restart");
  ASSERT_EQ(200, answer.status);
  EXPECT_NE(std::string::npos, answer.body.find(kRestartBytes)) << answer.body;
}

// The servers of the log once a second one listens, or as they are after timeoutMs.
std::vector<ServerRun> WaitForASecondServer(const HostLayout& layout, DWORD timeoutMs) {
  std::vector<ServerRun> runs;
  WaitUntil(
      [&] {
        runs = ServerRuns(layout.Log());
        return runs.size() >= 2 && !runs[1].Line("listen").empty();
      },
      timeoutMs);
  return runs;
}

// The new server is the only one running, and serves the panel. That also
// shows that the waiter's hand-over did not reach it: a plugin run that saw
// it would act as a waiter, not write the panel.
void ExpectTheNewServerAloneServesThePanel(const HostLayout& layout, const ServerRun& newServer,
                                           unsigned short port) {
  const std::vector<DWORD> servers = layout.Running(L"Ardentel.exe");
  ASSERT_EQ(1u, servers.size());
  EXPECT_EQ(FieldOf(newServer.lines.front(), "pid"), std::to_string(servers[0]));
  const HttpAnswer panel = HttpGet(port, "/kestrin/");
  ASSERT_EQ(200, panel.status);
  EXPECT_NE(std::string::npos, panel.body.find(PanelBytes())) << panel.body;
}

// Restarts through the web page; the servers of the log once a second one
// listens. That one must have started once the first had ended, and alone
// serve the panel.
std::vector<ServerRun> RestartForOneNewServerAfterTheOld(const HostLayout& layout,
                                                         unsigned short port) {
  RestartThroughTheWebPage(port);
  std::vector<ServerRun> runs = WaitForASecondServer(layout, 20000);
  if (runs.size() != 2 || runs[0].Line("exit").empty() || runs[1].Line("listen").empty()) {
    ADD_FAILURE() << "no new server serves after the old one ended: " << runs.size() << " servers";
    return runs;
  }
  EXPECT_GE(TimeOf(runs[1].lines.front()), TimeOf(runs[0].Line("exit")));
  ExpectTheNewServerAloneServesThePanel(layout, runs[1], port);
  return runs;
}

// Where the restart's one waiter ran: its job= in the trace.
std::string WaiterJob(const HostLayout& layout) {
  const std::vector<std::string> waiters = layout.TraceEvents("waiter ");
  EXPECT_EQ(1u, waiters.size()) << ::testing::PrintToString(waiters);
  return waiters.empty() ? std::string() : FieldOf(waiters[0], "job");
}

class SlowServer : public ::testing::TestWithParam<SlowServerCase> {};

TEST_P(SlowServer, NewServerStartsOnceTheOldOneHasEnded) {
  const SlowServerCase& c = GetParam();
  HostLayout layout;
  const unsigned short port = layout.StartServingHost(c.hostArguments);
  ASSERT_NE(0, port);

  if (c.viaWebPage) {
    ASSERT_NO_FATAL_FAILURE(RestartThroughTheWebPage(port));
  } else {
    const RunResult run = layout.RunKestrin(L"action=Restart", 40000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(0u, run.exitCode);
  }
  const std::vector<std::string> starts = layout.Log("start", 2, 40000);
  ASSERT_EQ(2u, starts.size()) << "no new server was started";
  const std::vector<std::string> closes = layout.Log("close");
  ASSERT_FALSE(closes.empty());
  const long long startAt = TimeOf(starts[1]);
  EXPECT_GE(startAt - TimeOf(closes.back()), c.minAfterLastCloseMs);

  // The trace tells the administrator how the old server ended.
  const std::string oldServer = FieldOf(starts[0], "pid");
  const std::vector<std::string> oldServerEvents = layout.TraceEvents("old-server-");
  const std::string waited = oldServerEvents.empty() ? "" : oldServerEvents.back();
  const bool forced = c.ended == Ended::kByForceAtTheBound;
  EXPECT_EQ(0u,
            waited.rfind(std::string(forced ? "old-server-ended-by-force" : "old-server-ended") +
                             " server_pid=" + oldServer + " after_ms=",
                         0))
      << waited;
  if (forced) {
    EXPECT_GE(std::stol(FieldOf(waited, "after_ms")), kBoundMs);
    EXPECT_LT(startAt - TimeOf(closes.back()), kBoundMs + 1500);
    // Ended, it never logged its exit; the new server, which found the port
    // and the lock free, is the one server and came up.
    EXPECT_TRUE(layout.Log("already-running").empty());
    EXPECT_TRUE(layout.Log("exit").empty()) << "the old server ended by itself";
    const std::string came = layout.NewServerEvent(10000);
    EXPECT_EQ(0u, came.rfind("server-up server_pid=" + FieldOf(starts[1], "pid") + " after_ms=", 0))
        << came;
    const std::vector<ServerRun> runs = WaitForASecondServer(layout, 10000);
    ASSERT_EQ(2u, runs.size());
    ASSERT_FALSE(runs[1].Line("listen").empty()) << "the new server does not serve";
    ExpectTheNewServerAloneServesThePanel(layout, runs[1], port);
    return;
  }

  // The new one listens once the old one has let go of the port.
  const std::vector<ServerRun> runs = WaitForASecondServer(layout, 10000);
  ASSERT_EQ(2u, runs.size());
  ASSERT_FALSE(runs[0].Line("exit").empty());
  EXPECT_GE(startAt, TimeOf(runs[0].Line("exit")));
  EXPECT_LT(startAt - TimeOf(runs[0].Line("exit")), 1000);
  ASSERT_FALSE(runs[1].Line("listen").empty()) << "the new server does not serve";
  if (c.viaWebPage) {
    EXPECT_FALSE(runs[0].Line("end-plugin").empty()) << "the server did not end Kestrin";
  }
  ExpectTheNewServerAloneServesThePanel(layout, runs[1], port);
}

INSTANTIATE_TEST_SUITE_P(Restart, SlowServer, ::testing::ValuesIn(kSlowServers),
                         [](const ::testing::TestParamInfo<SlowServerCase>& info) {
                           return std::string(info.param.name);
                         });

// The waiter learns its part from its environment only: a request, whatever
// its text, gets the panel and never makes Kestrin wait or start anything.
TEST(RestartWaiter, AWebRequestOnlyEverGetsThePanel) {
  HostLayout layout;
  const unsigned short port = layout.StartServingHost(L"/1");
  ASSERT_NE(0, port);
  const std::string variable = ToUtf8(kHandOverVariable);
  const std::string queries[] = {variable + "=/NT",
                                 variable + "=/1%201%202%203",
                                 "action=Restart&" + variable + "=/NT",
                                 "/NT",
                                 "/1",
                                 "/NT%201%202%203"};
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    const HttpAnswer answer = HttpGet(port, "/kestrin/?" + query);
    ASSERT_EQ(200, answer.status);
    EXPECT_NE(std::string::npos, answer.body.find(PanelBytes())) << answer.body;
  }
  // Each run ended within the server's wait for it, and wrote the panel,
  // which no waiter does.
  const std::vector<std::string> requests = layout.Log("request");
  ASSERT_EQ(std::size(queries), requests.size());
  for (const std::string& request : requests) EXPECT_EQ("ended", FieldOf(request, "kestrin"));
  EXPECT_TRUE(layout.Log("close").empty());
  EXPECT_EQ(1u, layout.Running(L"Ardentel.exe").size());
}

}  // namespace

namespace {

// Only Kestrin writes the hand-over, always whole. One that is not, as from a
// stray variable in the server's environment, is refused: the trace says
// why, and the request is answered as without it.
TEST(RestartWaiter, AHandOverThatIsNotWholeIsRefusedAndTheRequestAnswered) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/1"));
  const wchar_t* const handOvers[] = {L"",
                                      L"/1",
                                      L"/1 4 8 12",
                                      L"/1 4 8 x 16",
                                      L"/1 4 8 12 16 20 24 28",
                                      L"/1 4 8 12 16 ",
                                      L"/X 4 8 12 16",
                                      L"/1  4 8 12 16",
                                      L"/1 -",
                                      L"/1 4 8 012 16",
                                      L"/1 4 8 4294967295 16"};
  for (const wchar_t* handOver : handOvers) {
    SCOPED_TRACE(ToUtf8(handOver));
    DeleteFileW(layout.responsePath().c_str());
    const ScopedEnvironment variable(kHandOverVariable, handOver);
    const RunResult run = layout.RunKestrin(L"", 5000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_LT(run.endMs - run.startMs, 2000);
    EXPECT_EQ(PanelBytes(), ReadFileBytes(layout.responsePath()));
  }
  const std::vector<LogfmtRecord> records = layout.TraceRecords();
  ASSERT_EQ(std::size(handOvers), records.size());
  for (LogfmtRecord record : records) {
    EXPECT_EQ("hand-over-refused", record["event"].text);
    EXPECT_FALSE(record["reason"].text.empty());
  }
  EXPECT_TRUE(layout.Log("close").empty());

  // A restart with one in its environment still restarts, through a waiter
  // of its own.
  const ScopedEnvironment variable(kHandOverVariable, L"/NT 4 8 4294967295 16");
  const RunResult run = layout.RunKestrin(L"action=Restart", 15000);
  ASSERT_TRUE(run.ended);
  const std::string came = layout.NewServerEvent(20000);
  EXPECT_EQ(0u, came.rfind("server-up ", 0)) << came;
  EXPECT_EQ(2u, layout.Log("start", 2, 1000).size());
}

// A hand-over whose every handle is of the right kind, as from a variable
// copied into a service's environment along with handles that the program
// inherits: the events and processes are real, but the process it names as
// the request did not start this Kestrin. Taken, it would make a panel
// request a waiter that writes no page, and a Stop end or start what it was
// never asked to. It is refused, and each request does its own part alone.
TEST(RestartWaiter, AWellFormedStrayHandOverIsRefused) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/1"));
  const std::vector<DWORD> servers = layout.Running(L"Ardentel.exe");
  ASSERT_EQ(1u, servers.size());
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  // Set, as a request's events are once it has asked.
  const UniqueHandle closesSent(CreateEventW(&inheritable, TRUE, TRUE, nullptr));
  const UniqueHandle asked(CreateEventW(&inheritable, TRUE, TRUE, nullptr));
  const UniqueHandle notTheParent(OpenProcess(PROCESS_ALL_ACCESS, TRUE, servers[0]));
  const UniqueHandle server(OpenProcess(PROCESS_ALL_ACCESS, TRUE, servers[0]));
  ASSERT_TRUE(closesSent && asked && notTheParent && server);
  const HANDLE handles[] = {closesSent.get(), notTheParent.get(), server.get(), asked.get()};
  std::wstring handOver = L"/1";
  for (const HANDLE handle : handles)
    handOver += L" " + std::to_wstring(reinterpret_cast<UINT_PTR>(handle));
  const ScopedEnvironment variable(kHandOverVariable, handOver);

  const auto run = [&](const wchar_t* request) {
    const double start = SteadyMs();
    return WaitProcess(
        StartProcess(layout.pluginDir() + L"Kestrin.exe", request, {.inheritedHandles = handles}),
        start, 15000);
  };
  const RunResult panel = run(L"");
  ASSERT_TRUE(panel.ended);
  EXPECT_LT(panel.endMs - panel.startMs, 2000);
  EXPECT_EQ(PanelBytes(), ReadFileBytes(layout.responsePath()));
  EXPECT_TRUE(layout.Log("close").empty());

  const RunResult stop = run(L"action=Stop");
  ASSERT_TRUE(stop.ended);
  EXPECT_EQ(std::vector<std::string>{"Ardentel"}, layout.ClosedTitles());
  ASSERT_EQ(1u, layout.Log("exit", 1, 10000).size());
  // Its "exit" line comes just before its process ends.
  EXPECT_EQ(DWORD{WAIT_OBJECT_0}, WaitForSingleObject(server.get(), 5000));
  ASSERT_TRUE(WaitUntil([&] { return layout.Running(L"Kestrin.exe").empty(); }, 15000));
  EXPECT_EQ(1u, layout.Log("start").size()) << "a server was started";
  const std::vector<std::string> events = layout.TraceEvents();
  std::vector<std::string> kinds;
  for (const std::string& event : events) kinds.push_back(event.substr(0, event.find(' ')));
  EXPECT_EQ((std::vector<std::string>{"hand-over-refused", "hand-over-refused", "stop", "waiter",
                                      "close", "old-server-ended"}),
            kinds);
  EXPECT_EQ("hand-over-refused reason=not-from-parent", events[0]);
}

}  // namespace

namespace {

// A server may run its plugins in a job that ends every process in it when
// the server closes it on its way out. Where the job lets a plugin start a
// program outside it, the restart's waiter leaves it and the new server runs
// outside it, as one started by hand would.
TEST(PluginJob, ARestartLeavesTheJobAndOneServerOutsideIt) {
  HostLayout layout;
  const unsigned short port = layout.StartServingHost(L"/NT /plugin-job /exit-delay:1000");
  ASSERT_NE(0, port);

  const std::vector<ServerRun> runs = RestartForOneNewServerAfterTheOld(layout, port);
  ASSERT_EQ(2u, runs.size());
  EXPECT_FALSE(runs[0].Line("close-job").empty()) << "the server did not close its job";
  EXPECT_EQ("0", FieldOf(runs[1].lines.front(), "job")) << "the new server runs in a job";
  EXPECT_EQ("left", WaiterJob(layout));
}

// Where the job lets nothing out, nothing Kestrin starts outlives the
// server: the restart closes the server as asked, and ends with it, at once.
TEST(PluginJob, WithoutBreakawayTheRestartEndsWithTheServer) {
  HostLayout layout;
  const unsigned short port = layout.StartServingHost(L"/NT /plugin-job-no-breakaway");
  ASSERT_NE(0, port);

  ASSERT_NO_FATAL_FAILURE(RestartThroughTheWebPage(port));
  ASSERT_EQ(1u, layout.Log("close-job", 1, 15000).size());
  ASSERT_EQ(1u, layout.Log("exit", 1, 5000).size());
  EXPECT_TRUE(WaitUntil([&] { return layout.Running(L"Kestrin.exe").empty(); }, 3000))
      << "a Kestrin outlived the job";
  EXPECT_EQ(1u, layout.Log("start", 2, 2000).size());
}

}  // namespace

namespace {

// A job kept for accounting or limits only ends nothing and lets nothing out:
// the waiter starts inside it, as the job refuses breakaway, and still waits
// for the old server, then starts the one server.
TEST(PluginJob, AJobThatEndsNothingStillGetsOneServerAfterTheOldOne) {
  HostLayout layout;
  const unsigned short port = layout.StartServingHost(L"/NT /plugin-job-no-kill /exit-delay:1500");
  ASSERT_NE(0, port);

  RestartForOneNewServerAfterTheOld(layout, port);
  EXPECT_EQ("inside", WaiterJob(layout));
}

}  // namespace

namespace {

// A server file that is gone when the waiter comes to start it, as when an
// update moves it away meanwhile: the trace says so, with Windows's error.
TEST(RestartTrace, AStartThatFailsSaysWhy) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/1 /exit-delay:3000"));
  const RunResult run = layout.RunKestrin(L"action=Restart", 15000);
  ASSERT_TRUE(run.ended);
  ASSERT_EQ(1u, layout.Log("linger", 1, 5000).size());
  // The old server still runs from it; Windows lets a running program be renamed.
  ASSERT_TRUE(MoveFileW((layout.hostDir() + L"Ardentel.exe").c_str(),
                        (layout.hostDir() + L"Ardentel.old").c_str()));
  const std::vector<std::string> lines = layout.TraceLines(5, 15000);
  ASSERT_FALSE(lines.empty());
  const std::vector<LogfmtRecord> records = layout.TraceRecords();
  ASSERT_EQ(lines.size(), records.size());
  LogfmtRecord last = records.back();
  EXPECT_EQ("start-failed", last["event"].text);
  EXPECT_EQ("2", last["error"].text);
  EXPECT_EQ(ToUtf8(layout.pluginDir()) + "..\\..\\Ardentel.exe", last["path"].text);
  EXPECT_EQ(1u, layout.Log("start", 2, 1000).size());
}

}  // namespace
