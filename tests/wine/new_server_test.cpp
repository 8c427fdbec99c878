// After a restart, the waiter watches the server it started for up to 30 s
// and says in the trace whether it came up: a window of that very process,
// its end with its exit code, or neither. How the new server starts comes
// from standin.start beside it, as a real server's from its settings.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

struct NewServerCase {
  const char* name;
  const char* startSetting;  // standin.start, read by the new server
  bool otherServer;          // meanwhile another folder's server shows both titles
  const char* event;         // the waiter's word on the new server
  const char* code;          // its exit code, for server-exited
  long long minAfterMs, maxAfterMs;
};

class NewServer : public ::testing::TestWithParam<NewServerCase> {};

TEST_P(NewServer, TheTraceSaysWhetherItCameUp) {
  const NewServerCase& c = GetParam();
  HostLayout layout;
  std::wstring other;
  if (c.otherServer) {
    other = layout.AddServerFolder(L"other");
    ASSERT_TRUE(StartProcess(other + L"Ardentel.exe", L"/NT"));
    ASSERT_TRUE(WaitForHostWindows(true, true, 20000));
  }
  ASSERT_TRUE(layout.StartHost(L"/1"));
  ASSERT_TRUE(WriteFileBytes(layout.hostDir() + L"standin.start", c.startSetting));

  const RunResult run = layout.RunKestrin(L"action=Restart", 15000);
  ASSERT_TRUE(run.ended);
  const std::vector<std::string> starts = layout.Log("start", 2, 10000);
  ASSERT_EQ(2u, starts.size()) << "no new server was started";
  const std::string said = layout.NewServerEvent(40000);
  ASSERT_FALSE(said.empty()) << "the waiter said nothing of the new server";
  // Its word said, the waiter ends.
  EXPECT_TRUE(WaitUntil([&] { return layout.Running(L"Kestrin.exe").empty(); }, 5000))
      << "the waiter still runs after: " << said;

  const std::vector<LogfmtRecord> records = layout.TraceRecords();
  ASSERT_FALSE(records.empty());
  LogfmtRecord last = records.back();
  EXPECT_EQ(c.event, last["event"].text) << said;
  EXPECT_EQ(FieldOf(starts[1], "pid"), last["server_pid"].text) << said;
  if (c.code) {
    EXPECT_EQ(c.code, last["code"].text) << said;
  } else {
    EXPECT_EQ(0u, last.count("code")) << said;
  }
  const long long afterMs = std::atoll(last["after_ms"].text.c_str());
  EXPECT_GE(afterMs, c.minAfterMs) << said;
  EXPECT_LT(afterMs, c.maxAfterMs) << said;
  if (c.otherServer) {
    EXPECT_TRUE(LogLines(other + L"standin.log", "close", 0, 0).empty())
        << ::testing::PrintToString(LogLines(other + L"standin.log", "", 0, 0))
        << ::testing::PrintToString(layout.TraceLines());
    EXPECT_EQ(1u, ProcessesUnder(other, L"Ardentel.exe").size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Restart, NewServer,
    ::testing::Values(NewServerCase{"ComesUpLate", "windows-after 3000", false, "server-up",
                                    nullptr, 3000, 10000},
                      // A broken setting, or an update cut short: it ends at once.
                      NewServerCase{"ExitsAtOnce", "exit 3", false, "server-exited", "3", 0, 5000},
                      // Another server's windows with both titles are not the new one's.
                      NewServerCase{"ExitsBesideAnotherServersWindows", "exit 3", true,
                                    "server-exited", "3", 0, 5000},
                      NewServerCase{"NeverShowsAWindow", "no-window", false, "server-no-window",
                                    nullptr, 30000, 32000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
