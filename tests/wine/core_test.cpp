// The panel, stop and restart routes of the real Kestrin.exe against the
// stand-in server, under Wine.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

const std::string kStopBytes = "Ardentel has already exited.\r\n";

// An old response longer than any new one, so that a write that appends or
// leaves the old file's end in place shows.
void SeedLongerOldResponse(const HostLayout& layout) {
  ASSERT_TRUE(WriteFileBytes(layout.responsePath(), std::string(8000, 'o') + "\r\n"));
}

// What a restart must start: the host's path as Kestrin forms it, quoted,
// and the switch.
std::string RestartLine(const HostLayout& layout, const std::string& hostSwitch) {
  std::string line = "\"";
  line += ToUtf8(layout.hostDir());
  line += "plugins\\kestrin\\..\\..\\Ardentel.exe\" ";
  line += hostSwitch;
  return line;
}

struct Windows {
  const char* name;
  const wchar_t* hostArguments;
  std::vector<std::string> closedTitles;  // in the order the closes must come
  const char* restartSwitch;
};

const Windows kWindowCases[] = {
    {"main", L"/1", {"Ardentel"}, "/1"},
    {"service", L"/NT /service-only", {"Ardentel - NT Service"}, "/NT"},
    {"both", L"/NT", {"Ardentel", "Ardentel - NT Service"}, "/NT"},
};

class WindowCase : public ::testing::TestWithParam<Windows> {};

std::string CaseName(const ::testing::TestParamInfo<Windows>& info) { return info.param.name; }

TEST(PanelRoute, WritesTheFragmentForEveryOtherRequest) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/NT"));
  ASSERT_FALSE(PanelBytes().empty());
  // Near misses of the fixed requests, blanks included, are plain requests.
  const std::wstring requests[] = {L"",
                                   L"page=1",
                                   L"ACTION=STOP",
                                   L"action=stop",
                                   L" action=Stop",
                                   L"action=Stop ",
                                   L"action=Restart ",
                                   L"/about",
                                   L" /Config",
                                   std::wstring(30000, L'x')};
  for (const std::wstring& request : requests) {
    SCOPED_TRACE(testing::Message() << "request length " << request.size() << " first "
                                    << (request.empty() ? 0 : request[0]));
    WriteFileBytes(layout.responsePath(), "stale");
    const RunResult run = layout.RunKestrin(request, 5000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(ToHex(PanelBytes()), ToHex(ReadFileBytes(layout.responsePath())));
  }
  EXPECT_TRUE(layout.Log("close").empty());
}

TEST_P(WindowCase, PanelRouteSendsNothing) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(GetParam().hostArguments));
  ASSERT_NO_FATAL_FAILURE(SeedLongerOldResponse(layout));
  const RunResult run = layout.RunKestrin(L"");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(ToHex(PanelBytes()), ToHex(ReadFileBytes(layout.responsePath())));
  EXPECT_TRUE(layout.Log("close").empty());
  EXPECT_EQ(1u, layout.Log("start").size());
}

TEST(PanelRoute, FullyReplacesALongerOldFile) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/1"));
  WriteFileBytes(layout.responsePath(), std::string(10000, 'o'));
  ASSERT_TRUE(layout.RunKestrin(L"x").ended);
  EXPECT_EQ(ToHex(PanelBytes()), ToHex(ReadFileBytes(layout.responsePath())));
}

TEST(PanelRoute, LockedResponseFileKeepsItsContentAndTheRunEnds) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/1"));
  WriteFileBytes(layout.responsePath(), "old page\r\n");
  UniqueHandle lock(CreateFileW(layout.responsePath().c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(lock);
  const RunResult run = layout.RunKestrin(L"", 5000);
  lock.reset();
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_EQ("old page\r\n", ReadFileBytes(layout.responsePath()));
}

// Checks a finished stop or restart run against the stand-in's log.
void ExpectClosedInOrder(const HostLayout& layout, const RunResult& run, const Windows& windows,
                         const std::string& message, long long waitMs) {
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_EQ(ToHex(message), ToHex(ReadFileBytes(layout.responsePath())));
  const std::vector<std::string> closes = layout.Log("close");
  std::vector<std::string> titles;
  for (const std::string& close : closes) {
    titles.push_back(FieldOf(close, "title"));
    // Synchronous, after the full wait, with the message already in place.
    EXPECT_EQ("1", FieldOf(close, "sent"));
    const long long at = TimeOf(close);
    EXPECT_GE(at - run.startMs, waitMs);
    EXPECT_LT(at - run.startMs, waitMs + 3000);
    EXPECT_LE(at, run.endMs);
    EXPECT_EQ(ToHex(message), FieldOf(close, "response"));
  }
  ASSERT_EQ(windows.closedTitles, titles);
}

TEST_P(WindowCase, StopWritesWaitsThreeSecondsAndClosesStartingNothing) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(GetParam().hostArguments));
  ASSERT_NO_FATAL_FAILURE(SeedLongerOldResponse(layout));
  const RunResult run = layout.RunKestrin(L"action=Stop");
  ASSERT_NO_FATAL_FAILURE(ExpectClosedInOrder(layout, run, GetParam(), kStopBytes, 3000));
  Sleep(300);
  EXPECT_EQ(1u, layout.Log("start").size());
}

TEST_P(WindowCase, RestartWritesWaitsFiveSecondsClosesAndStartsTheHostOnce) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(GetParam().hostArguments));
  ASSERT_NO_FATAL_FAILURE(SeedLongerOldResponse(layout));
  const RunResult run = layout.RunKestrin(L"action=Restart");
  ASSERT_NO_FATAL_FAILURE(ExpectClosedInOrder(layout, run, GetParam(), kRestartBytes, 5000));
  const std::vector<std::string> starts = layout.Log("start", 2, 5000);
  ASSERT_EQ(2u, starts.size());
  EXPECT_EQ(RestartLine(layout, GetParam().restartSwitch), FieldOf(starts[1], "line"));
  const std::vector<std::string> closes = layout.Log("close");
  ASSERT_FALSE(closes.empty());
  EXPECT_GE(TimeOf(starts[1]), TimeOf(closes.back()));
}

INSTANTIATE_TEST_SUITE_P(HostWindows, WindowCase, ::testing::ValuesIn(kWindowCases), CaseName);

TEST(HostFolder, BlanksInThePathCannotStartAnotherProgram) {
  HostLayout layout(L"My Host");
  // What an unquoted "...\My Host\...\Ardentel.exe /1" would run first.
  const std::wstring decoy = layout.hostDir() + L"..\\My.exe";
  ASSERT_TRUE(CopyFileW((ModuleFolder() + L"standin.exe").c_str(), decoy.c_str(), FALSE));
  ASSERT_TRUE(layout.StartHost(L"/1"));
  ASSERT_NO_FATAL_FAILURE(SeedLongerOldResponse(layout));
  const RunResult run = layout.RunKestrin(L"action=Restart");
  ASSERT_NO_FATAL_FAILURE(ExpectClosedInOrder(layout, run, kWindowCases[0], kRestartBytes, 5000));
  const std::vector<std::string> starts = layout.Log("start", 2, 5000);
  ASSERT_EQ(2u, starts.size());
  EXPECT_EQ(RestartLine(layout, "/1"), FieldOf(starts[1], "line"));
  bool decoyRan = true;
  ReadFileBytes(layout.hostDir() + L"..\\standin.log", &decoyRan);
  EXPECT_FALSE(decoyRan);
}

TEST(HostFolder, NameOutsideTheAnsiCodePageWorksForEveryRoute) {
  HostLayout layout(L"h\u00f4st \u6d4b\u8bd5 \u03a9");
  ASSERT_TRUE(layout.StartHost(L"/NT"));
  ASSERT_TRUE(layout.RunKestrin(L"").ended);
  EXPECT_EQ(ToHex(PanelBytes()), ToHex(ReadFileBytes(layout.responsePath())));
  ASSERT_NO_FATAL_FAILURE(SeedLongerOldResponse(layout));
  const RunResult run = layout.RunKestrin(L"action=Restart");
  ASSERT_NO_FATAL_FAILURE(ExpectClosedInOrder(layout, run, kWindowCases[2], kRestartBytes, 5000));
  EXPECT_EQ(2u, layout.Log("start", 2, 5000).size());
}

}  // namespace
