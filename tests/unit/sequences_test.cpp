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
const std::string kOpen500 = "open process 500 wait+limited+end";
const std::string kOpen501 = "open process 501 wait+limited+end";
const std::string kOpenSelf =
    "open process 4242 wait+limited";  // for the waiter to know its parent
const std::string kWaiter = "start waiter KESTRIN_HAND_OVER=";
const std::string kStart = "start " + kHostExe + " | ";
const std::string kClosesSent = "signal 4";  // the event that the waiter waits on
// What Windows says of a window that did not answer in time.
constexpr CloseReply kTimedOut{false, kErrorTimeout, true};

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

// The clock is bound by a reading before the write; the wait starts with the
// next, and the first reading past it is 3001 or 5001 ms later. Each close
// request reads it once more, to count how long its window takes to answer.
// A restart first checks for the executable. Both open the old server's
// processes before the wait, hand them to a waiter, with this request's own
// process, before the first close, and mark each as asked just before its
// first close.
INSTANTIATE_TEST_SUITE_P(
    HostWindows, SequenceTest,
    ::testing::Values(
        SequenceCase{
            "StopBoth",
            false,
            kMain,
            kService,
            {kOpen500, kOpen501, kStop, kOpenSelf, kWaiter + "- 4 8 12 20 16 24 leaving the job",
             "signal 20", "close 10 after 3003", "signal 24", "close 20 after 3004", kClosesSent}},
        SequenceCase{"StopMain",
                     false,
                     kMain,
                     kNone,
                     {kOpen500, kStop, kOpenSelf, kWaiter + "- 4 8 12 16 leaving the job",
                      "signal 16", "close 10 after 3003", kClosesSent}},
        SequenceCase{"StopService",
                     false,
                     kNone,
                     kService,
                     {kOpen501, kStop, kOpenSelf, kWaiter + "- 4 8 12 16 leaving the job",
                      "signal 16", "close 20 after 3003", kClosesSent}},
        SequenceCase{"StopNegativeMain",
                     false,
                     {-10, 500},
                     kService,
                     {kOpen501, kStop, kOpenSelf, kWaiter + "- 4 8 12 16 leaving the job",
                      "signal 16", "close 20 after 3003", kClosesSent}},
        SequenceCase{"StopBothNegative", false, {-10, 500}, {-20, 501}, {kStop}},
        // The waiter starts the new server, out of the server's job.
        SequenceCase{"RestartBoth",
                     true,
                     kMain,
                     kService,
                     {kCheck, kOpen500, kOpen501, kRestart, kOpenSelf,
                      kWaiter + "/NT 4 8 12 20 16 24 leaving the job", "signal 20",
                      "close 10 after 5003", "signal 24", "close 20 after 5004", kClosesSent}},
        // One process is marked once, before its first window's close.
        SequenceCase{
            "RestartBothOfOneProcess",
            true,
            kMain,
            {20, 500},
            {kCheck, kOpen500, kRestart, kOpenSelf, kWaiter + "/NT 4 8 12 16 leaving the job",
             "signal 16", "close 10 after 5003", "close 20 after 5004", kClosesSent}},
        SequenceCase{
            "RestartMain",
            true,
            kMain,
            kNone,
            {kCheck, kOpen500, kRestart, kOpenSelf, kWaiter + "/1 4 8 12 16 leaving the job",
             "signal 16", "close 10 after 5003", kClosesSent}},
        SequenceCase{
            "RestartService",
            true,
            kNone,
            kService,
            {kCheck, kOpen501, kRestart, kOpenSelf, kWaiter + "/NT 4 8 12 16 leaving the job",
             "signal 16", "close 20 after 5003", kClosesSent}},
        // A negative service handle neither gets a close request nor picks /NT.
        SequenceCase{
            "RestartNegativeService",
            true,
            kMain,
            {-20, 501},
            {kCheck, kOpen500, kRestart, kOpenSelf, kWaiter + "/1 4 8 12 16 leaving the job",
             "signal 16", "close 10 after 5003", kClosesSent}},
        // A restart always tries one start, even with nothing to close; with
        // nothing to wait for, it starts the server itself at once.
        SequenceCase{"RestartBothNegative",
                     true,
                     {-10, 500},
                     {-20, 501},
                     {kCheck, kRestart, kStart + "/1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The rights each old server process is opened with: the best that Windows
// grants, in one order, so that the waiter can end it and read its id and
// program where it may, and on Windows XP, which knows no limited query,
// read its id all the same.
TEST(Sequences, OpensTheOldServerWithTheBestRightsWindowsGrants) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  const unsigned all = kWaitRight | kQueryLimitedRight | kQueryRight | kEndRight;
  const struct {
    unsigned granted;
    std::string opened;  // none: no step
  } cases[] = {
      {all, "open process 500 wait+limited+end"},
      {all & ~kQueryLimitedRight, "open process 500 wait+query+end"},  // XP
      {all & ~kEndRight, "open process 500 wait+limited"},             // another account's
      {kWaitRight | kQueryRight, "open process 500 wait+query"},       // both
      {kWaitRight, "open process 500 wait"},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    FakePlatform os;
    os.grantedRights[500] = c.granted;
    StopSequence(os, kMain, kNone);
    const std::vector<std::string> steps = os.ActionSteps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(c.opened.empty() ? kStop : c.opened, steps[0]);
  }
}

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
  const std::vector<std::string> expected = {
      kCheck,      kOpen500,
      kOpen501,    kRestart,
      kOpenSelf,   kWaiter + "/NT 4 8 12 20 16 24 leaving the job",
      "signal 20", "close 10 after 0",
      "signal 24", "close 20 after 0",
      kClosesSent};
  EXPECT_EQ(expected, os.ActionSteps());
  EXPECT_EQ(0, os.pumps);
}

// Without a waiter the restart starts the server itself right after the
// closes: never worse than a restart that does not wait.
TEST(Sequences, RestartStartsTheServerItselfWhenNoWaiterCanTakeOver) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  const std::string handOver = kWaiter + "/NT 4 8 12 20 16 24";
  struct Case {
    const char* name;
    std::set<ProcessId> unopenable;
    bool eventsFail;
    std::uint32_t waiterError;
    std::vector<std::string> handOver;  // the steps from the write to the closes
  };
  const Case cases[] = {
      {"NoProcessCanBeOpened", {500, 501}, false, 0, {kRestart}},
      {"TheEventsCannotBeMade", {}, true, 0, {kOpen500, kOpen501, kRestart, kOpenSelf}},
      // Only the job's refusal is tried again, without leaving the job.
      {"TheWaiterCannotStart",
       {},
       false,
       2,
       {kOpen500, kOpen501, kRestart, kOpenSelf, handOver + " leaving the job"}},
      {"TheWaiterCannotStartInsideTheJobEither",
       {},
       false,
       5,
       {kOpen500, kOpen501, kRestart, kOpenSelf, handOver + " leaving the job", handOver}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.unopenableProcesses = c.unopenable;
    os.eventsFail = c.eventsFail;
    os.waiterError = c.waiterError;
    RestartSequence(os, kMain, kService);
    // With no waiter to read them, no process is marked as asked.
    std::vector<std::string> expected = {kCheck};
    expected.insert(expected.end(), c.handOver.begin(), c.handOver.end());
    expected.insert(expected.end(), {"close 10 after 5003", "close 20 after 5004", kStart + "/NT"});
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
    const bool mainOpened = unopenable != 500;
    std::vector<std::string> expected = {kCheck, mainOpened ? kOpen500 : kOpen501, kRestart,
                                         kOpenSelf, kWaiter + "/NT 4 8 12 16 leaving the job"};
    // Only the process that was opened is marked, before its window's close.
    if (mainOpened) expected.push_back("signal 16");
    expected.push_back("close 10 after 5003");
    if (!mainOpened) expected.push_back("signal 16");
    expected.insert(expected.end(), {"close 20 after 5004", kClosesSent});
    EXPECT_EQ(expected, os.ActionSteps());
  }
}

// Where the waiter starts: as it is where Kestrin is in no job, else out of
// the job, and inside it where the job refuses to let it out.
TEST(Sequences, TheWaiterLeavesTheServersJobWhereItCan) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  const std::string kHandOver = kWaiter + "/1 4 8 12 16";
  struct Case {
    std::optional<bool> inJob;  // nothing: Windows cannot tell
    bool refuses;
    std::vector<std::string> starts;
    std::string trace;
  };
  const Case cases[] = {
      {false, false, {kHandOver}, "waiter waiter_pid=700 job=none"},
      {true, false, {kHandOver + " leaving the job"}, "waiter waiter_pid=700 job=left"},
      {true, true, {kHandOver + " leaving the job", kHandOver}, "waiter waiter_pid=700 job=inside"},
      // Where it cannot tell, it leaves any job it may be in, and says only that.
      {std::nullopt, false, {kHandOver + " leaving the job"}, "waiter waiter_pid=700 job=unknown"},
      {std::nullopt,
       true,
       {kHandOver + " leaving the job", kHandOver},
       "waiter waiter_pid=700 job=unknown"},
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

TEST(Sequences, HostDirWithBlanksIsPassedWholeAsTheProgram) {
  PluginDir = L"C:\\Program Files\\Srv\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  const std::string start = "start C:\\Program Files\\Srv\\plugins\\k\\..\\..\\Ardentel.exe | /1";
  FakePlatform restart;
  restart.unopenableProcesses = {500};  // so it starts the server itself
  RestartSequence(restart, kMain, kNone);
  EXPECT_EQ(start, LastAction(restart));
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
                  {"stop main=500 service=501 service_name=-", "waiter waiter_pid=700 job=left",
                   "close window=main server_pid=500", "close window=service server_pid=501"}},
        TraceCase{"StopWithAServiceWindowOnly",
                  false,
                  kNone,
                  kService,
                  nullptr,
                  {"stop main=- service=501 service_name=-", "waiter waiter_pid=700 job=left",
                   "close window=service server_pid=501"}},
        TraceCase{"StopWhoseWindowsProcessIsUnknown",
                  false,
                  {10, 0},
                  kNone,
                  nullptr,
                  {"stop main=- service=- service_name=-",
                   "no-waiter reason=server-process-not-opened", "close window=main server_pid=-"}},
        TraceCase{"StopWithThePageWrittenInPlace",
                  false,
                  kMain,
                  kNone,
                  [](FakePlatform& os) {
                    os.pageWrite = {PageWrite::kWrittenInPlace, 32};
                  },
                  {"stop main=500 service=- service_name=-", "page-in-place error=32",
                   "waiter waiter_pid=700 job=left", "close window=main server_pid=500"}},
        TraceCase{"StopWithThePageNotWritten",
                  false,
                  kMain,
                  kNone,
                  [](FakePlatform& os) {
                    os.pageWrite = {PageWrite::kNotWritten, 5};
                  },
                  {"stop main=500 service=- service_name=-", "page-not-written error=5",
                   "waiter waiter_pid=700 job=left", "close window=main server_pid=500"}},
        TraceCase{"RestartHandedToAWaiter",
                  true,
                  kMain,
                  kService,
                  nullptr,
                  {"restart main=500 service=501 service_name=-", "waiter waiter_pid=700 job=left",
                   "close window=main server_pid=500", "close window=service server_pid=501"}},
        TraceCase{"RestartWithNoProcessToWaitFor",
                  true,
                  kMain,
                  kNone,
                  [](FakePlatform& os) { os.unopenableProcesses = {500}; },
                  {"restart main=500 service=- service_name=-",
                   "no-waiter reason=server-process-not-opened", "close window=main server_pid=500",
                   "started server_pid=900 switch=/1 " + kPath}},
        TraceCase{
            "RestartWithoutAWaiter",
            true,
            kMain,
            kService,
            [](FakePlatform& os) { os.waiterError = 5; },
            {"restart main=500 service=501 service_name=-",
             "no-waiter reason=waiter-not-started error=5", "close window=main server_pid=500",
             "close window=service server_pid=501", "started server_pid=900 switch=/NT " + kPath}},
        TraceCase{"RestartWhoseStartFails",
                  true,
                  {-10, 500},
                  {-20, 501},
                  [](FakePlatform& os) { os.startFails = true; },
                  {"restart main=500 service=501 service_name=-",
                   "no-waiter reason=no-window-to-close", "start-failed error=2 " + kPath}},
        TraceCase{"RestartWithoutTheServersFile",
                  true,
                  kMain,
                  kService,
                  [](FakePlatform& os) {
                    os.missingFiles.insert(L"C:\\S\\plugins\\k\\..\\..\\Ardentel.exe");
                  },
                  {"restart main=500 service=501 service_name=-",
                   "not-restarted reason=missing " + kPath}},
        TraceCase{"RestartOfAServerFileThatIsNoProgram",
                  true,
                  kMain,
                  kNone,
                  [](FakePlatform& os) {
                    os.notPrograms.insert(L"C:\\S\\plugins\\k\\..\\..\\Ardentel.exe");
                  },
                  {"restart main=500 service=- service_name=-",
                   "not-restarted reason=not-a-program " + kPath}}),
    [](const auto& info) { return std::string(info.param.name); });

// The close requests and what the trace says of them, in the one order
// they happened: a line only once its request has returned, and a "close"
// line only for a request that its window answered.
struct CloseCase {
  const char* name;
  CloseReply mainReply;
  std::vector<std::string> steps;  // from the first close on, trace lines and actions
};

class CloseOutcome : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseOutcome, TheTraceSaysHowEachCloseWent) {
  const CloseCase& c = GetParam();
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  os.closeReplies[kMain.handle] = c.mainReply;
  StopSequence(os, kMain, kService);
  std::vector<std::string> steps;
  for (const std::string& step : os.steps) {
    if (step.rfind("close ", 0) == 0 || !steps.empty()) steps.push_back(step);
  }
  EXPECT_EQ(c.steps, steps);
}

// A window that does not answer holds the stop for the whole wait (the fake
// moves its clock 5000 ms), then the next is asked all the same. The second
// window's process is marked as asked just before its close.
INSTANTIATE_TEST_SUITE_P(
    Answers, CloseOutcome,
    ::testing::Values(CloseCase{"Answered",
                                {},
                                {"close 10 after 3003", "trace close window=main server_pid=500",
                                 "signal 24", "close 20 after 3004",
                                 "trace close window=service server_pid=501", kClosesSent}},
                      CloseCase{"NotAnswered",
                                kTimedOut,
                                {"close 10 after 3003",
                                 "trace close-unanswered window=main server_pid=500 after_ms=5001",
                                 "signal 24", "close 20 after 8005",
                                 "trace close window=service server_pid=501", kClosesSent}},
                      CloseCase{"Gone",
                                {false, kErrorInvalidWindow, false},
                                {"close 10 after 3003", "signal 24", "close 20 after 3004",
                                 "trace close window=service server_pid=501", kClosesSent}},
                      // The window went while it handled the request, its thread with it.
                      CloseCase{"HandledAsItsThreadEnded",
                                {false, 0, false},
                                {"close 10 after 3003", "trace close window=main server_pid=500",
                                 "signal 24", "close 20 after 3004",
                                 "trace close window=service server_pid=501", kClosesSent}},
                      CloseCase{
                          "NotSent",
                          {false, 5, true},
                          {"close 10 after 3003",
                           "trace close-unanswered window=main server_pid=500 after_ms=1 error=5",
                           "signal 24", "close 20 after 3005",
                           "trace close window=service server_pid=501", kClosesSent}}),
    [](const auto& info) { return std::string(info.param.name); });

// However long the windows take, the request's own part ends within its
// wait and one answer's wait per window.
TEST(Sequences, WindowsThatNeverAnswerHoldTheRequestNoLongerThanTheirWaits) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restart" : "stop");
    FakePlatform os;
    os.closeReplies = {{kMain.handle, kTimedOut}, {kService.handle, kTimedOut}};
    if (restart) {
      RestartSequence(os, kMain, kService);
    } else {
      StopSequence(os, kMain, kService);
    }
    EXPECT_EQ(kClosesSent, LastAction(os));
    // The fake's clock also moves 1 ms at each reading.
    const std::uint32_t waitMs = restart ? 5000 : 3000;
    EXPECT_LE(os.clock, waitMs + 2 * kCloseAnswerWaitMs + 10);
    const std::vector<std::string> trace = os.TraceSteps();
    ASSERT_EQ(4u, trace.size()) << ::testing::PrintToString(trace);
    EXPECT_EQ("close-unanswered window=main server_pid=500 after_ms=5001", trace[2]);
    EXPECT_EQ("close-unanswered window=service server_pid=501 after_ms=5001", trace[3]);
  }
}

}  // namespace

namespace {

// Only a 32- or 64-bit Windows program can be the server a restart starts
// again; what GetBinaryType calls anything else, or nothing, cannot.
TEST(Sequences, OnlyA32Or64BitWindowsProgramCountsAsOne) {
  const struct {
    ProgramFacts facts;
    ProgramFile kind = ProgramFile::kMissing;
  } cases[] = {
      {{false, std::nullopt}, ProgramFile::kMissing},
      {{true, std::nullopt}, ProgramFile::kNotAProgram},  // zeros, text, empty
      {{true, 0u}, ProgramFile::kProgram},                // SCS_32BIT_BINARY
      {{true, 6u}, ProgramFile::kProgram},                // SCS_64BIT_BINARY
      {{true, 1u}, ProgramFile::kNotAProgram},            // SCS_DOS_BINARY
      {{true, 2u}, ProgramFile::kNotAProgram},            // SCS_WOW_BINARY (16-bit)
      {{true, 5u}, ProgramFile::kNotAProgram},            // SCS_PIF_BINARY
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.facts.binaryType ? static_cast<int>(*c.facts.binaryType) : -1);
    EXPECT_EQ(c.kind, KindOfProgram(c.facts));
  }
}

}  // namespace
