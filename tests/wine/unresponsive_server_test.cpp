// A server that does not end when asked: its window thread stuck, so no
// window answers a close, or its process stuck on its way out once its
// windows are gone. Stop and Restart still reach their end: Kestrin ends in
// time, its waiter ends the old server once its 20 s have passed and not
// before, and a restart leaves one new server, a stop none.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

struct UnresponsiveCase {
  const char* name;
  const wchar_t* hostArguments;
  bool restart;
  // The trace's events, in order, of Kestrin and of its waiter.
  std::vector<std::string> events;
  long long maxKestrinMs;  // its wait, and 5 s for each window that does not answer
};

const std::vector<std::string> kUnanswered = {"close-unanswered", "close-unanswered"};

class UnresponsiveServer : public ::testing::TestWithParam<UnresponsiveCase> {};

TEST_P(UnresponsiveServer, StopAndRestartReachTheirEnd) {
  const UnresponsiveCase& c = GetParam();
  HostLayout layout;
  const unsigned short port = layout.StartServingHost(c.hostArguments);
  ASSERT_NE(0, port);
  const std::vector<std::string> starts = layout.Log("start");
  ASSERT_EQ(1u, starts.size());
  const std::string oldPid = FieldOf(starts[0], "pid");
  const UniqueHandle old(OpenProcess(SYNCHRONIZE, FALSE, std::stoul(oldPid)));
  ASSERT_TRUE(old);

  const RunResult run = layout.RunKestrin(c.restart ? L"action=Restart" : L"action=Stop", 40000);
  ASSERT_TRUE(run.ended) << "Kestrin did not end";
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_LT(run.endMs - run.startMs, c.maxKestrinMs);
  // Kestrin ends as soon as its closes are done: the old server runs on for
  // the 20 s that its waiter gives it, and is then ended.
  EXPECT_EQ(DWORD{WAIT_TIMEOUT}, WaitForSingleObject(old.get(), 19000))
      << "the old server ended before its 20 s";
  ASSERT_EQ(DWORD{WAIT_OBJECT_0}, WaitForSingleObject(old.get(), 10000))
      << "the old server still runs";
  EXPECT_TRUE(layout.Log("exit").empty()) << "the old server ended by itself";
  ASSERT_TRUE(WaitUntil([&] { return layout.Running(L"Kestrin.exe").empty(); }, 35000))
      << "the waiter still runs";

  const std::vector<LogfmtRecord> records = layout.TraceRecords();
  std::vector<std::string> events;
  for (LogfmtRecord record : records) events.push_back(record["event"].text);
  EXPECT_EQ(c.events, events);
  for (LogfmtRecord record : records) {
    const std::string event = record["event"].text;
    SCOPED_TRACE(event);
    if (event == "close-unanswered") {
      EXPECT_EQ(oldPid, record["server_pid"].text);
      EXPECT_GE(std::stol(record["after_ms"].text), 5000);
      EXPECT_LT(std::stol(record["after_ms"].text), 6500);
      EXPECT_EQ(0u, record.count("error"));
    }
    if (event == "old-server-ended-by-force") {
      EXPECT_EQ(oldPid, record["server_pid"].text);
      EXPECT_GE(std::stol(record["after_ms"].text), 20000);
      EXPECT_LT(std::stol(record["after_ms"].text), 25000);
    }
  }

  const std::vector<ServerRun> runs = ServerRuns(layout.Log());
  const std::vector<DWORD> servers = layout.Running(L"Ardentel.exe");
  if (!c.restart) {
    EXPECT_EQ(1u, runs.size()) << "a stop started a server";
    EXPECT_TRUE(servers.empty());
    return;
  }
  // One new server, which got the port and the lock that the old one held.
  ASSERT_EQ(2u, runs.size());
  EXPECT_FALSE(runs[1].Line("listen").empty()) << "the new server does not serve";
  ASSERT_EQ(1u, servers.size());
  EXPECT_EQ(FieldOf(runs[1].lines.front(), "pid"), std::to_string(servers[0]));
  ASSERT_FALSE(records.empty());
  LogfmtRecord last = records.back();
  EXPECT_EQ(FieldOf(runs[1].lines.front(), "pid"), last["server_pid"].text);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UnresponsiveServer,
    ::testing::Values(
        // Its thread stuck on a disk or a lock: neither window answers.
        UnresponsiveCase{
            "HungWindowStop",
            L"/NT /hang",
            false,
            {"stop", "waiter", "close-unanswered", "close-unanswered", "old-server-ended-by-force"},
            3000 + 2 * 5000 + 2500},
        UnresponsiveCase{"HungWindowRestart",
                         L"/NT /hang",
                         true,
                         {"restart", "waiter", "close-unanswered", "close-unanswered",
                          "old-server-ended-by-force", "started", "server-up"},
                         5000 + 2 * 5000 + 2500},
        // Its windows close, and its process never ends.
        UnresponsiveCase{"StuckOnItsWayOutStop",
                         L"/NT /exit-hang",
                         false,
                         {"stop", "waiter", "close", "close", "old-server-ended-by-force"},
                         3000 + 2500},
        UnresponsiveCase{"StuckOnItsWayOutRestart",
                         L"/NT /exit-hang",
                         true,
                         {"restart", "waiter", "close", "close", "old-server-ended-by-force",
                          "started", "server-up"},
                         5000 + 2500}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
