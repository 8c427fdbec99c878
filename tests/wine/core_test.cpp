// The panel, stop and restart routes of the real Kestrin.exe against the
// stand-in server, under Wine.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

const std::string kStopBytes = "Ardentel has already exited.\r\n";
const std::string kRestartBytes =
    "Restarting Ardentel... Please click <a href=\"../\">here</a> in a few seconds to check if it "
    "has already been restarted.\r\n";

std::string PanelBytes() { return ReadFileBytes(BuildDir() + L"panel.html") + "\r\n"; }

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
  layout.StartHost(L"/NT");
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
    EXPECT_EQ(Hex(PanelBytes()), Hex(ReadFileBytes(layout.responsePath())));
  }
  EXPECT_TRUE(layout.Log("close").empty());
}

TEST_P(WindowCase, PanelRouteSendsNothing) {
  HostLayout layout;
  layout.StartHost(GetParam().hostArguments);
  const RunResult run = layout.RunKestrin(L"");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(Hex(PanelBytes()), Hex(ReadFileBytes(layout.responsePath())));
  EXPECT_TRUE(layout.Log("close").empty());
  EXPECT_EQ(1u, layout.Log("start").size());
}

TEST(PanelRoute, FullyReplacesALongerOldFile) {
  HostLayout layout;
  layout.StartHost(L"/1");
  WriteFileBytes(layout.responsePath(), std::string(10000, 'o'));
  ASSERT_TRUE(layout.RunKestrin(L"x").ended);
  EXPECT_EQ(Hex(PanelBytes()), Hex(ReadFileBytes(layout.responsePath())));
}

TEST(PanelRoute, LockedResponseFileKeepsItsContentAndTheRunEnds) {
  HostLayout layout;
  layout.StartHost(L"/1");
  WriteFileBytes(layout.responsePath(), "old page\r\n");
  HANDLE lock = CreateFileW(layout.responsePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  const RunResult run = layout.RunKestrin(L"", 5000);
  CloseHandle(lock);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_EQ("old page\r\n", ReadFileBytes(layout.responsePath()));
}

// Checks a finished stop or restart run against the stand-in's log.
void ExpectClosedInOrder(const HostLayout& layout, const RunResult& run, const Windows& windows,
                         const std::string& message, long long waitMs) {
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_EQ(Hex(message), Hex(ReadFileBytes(layout.responsePath())));
  const std::vector<std::string> closes = layout.Log("close");
  ASSERT_EQ(windows.closedTitles.size(), closes.size());
  for (std::size_t i = 0; i < closes.size(); ++i) {
    EXPECT_EQ(windows.closedTitles[i], FieldOf(closes[i], "title"));
    // Synchronous, after the full wait, with the message already in place.
    EXPECT_EQ("1", FieldOf(closes[i], "sent"));
    const long long at = std::stoll(FieldOf(closes[i], "t"));
    EXPECT_GE(at - run.startMs, waitMs);
    EXPECT_LT(at - run.startMs, waitMs + 3000);
    EXPECT_LE(at, run.endMs);
    EXPECT_EQ(Hex(message), FieldOf(closes[i], "response"));
  }
}

TEST_P(WindowCase, StopWritesWaitsThreeSecondsAndClosesStartingNothing) {
  HostLayout layout;
  layout.StartHost(GetParam().hostArguments);
  const RunResult run = layout.RunKestrin(L"action=Stop");
  ASSERT_NO_FATAL_FAILURE(ExpectClosedInOrder(layout, run, GetParam(), kStopBytes, 3000));
  Sleep(300);
  EXPECT_EQ(1u, layout.Log("start").size());
}

TEST_P(WindowCase, RestartWritesWaitsFiveSecondsClosesAndStartsTheHostOnce) {
  HostLayout layout;
  layout.StartHost(GetParam().hostArguments);
  const RunResult run = layout.RunKestrin(L"action=Restart");
  ASSERT_NO_FATAL_FAILURE(ExpectClosedInOrder(layout, run, GetParam(), kRestartBytes, 5000));
  const std::vector<std::string> starts = layout.Log("start", 2, 5000);
  ASSERT_EQ(2u, starts.size());
  const std::string expected =
      "\"" + std::string(layout.hostDir().begin(), layout.hostDir().end()) +
      "plugins\\kestrin\\..\\..\\Ardentel.exe\" " + GetParam().restartSwitch;
  EXPECT_EQ(expected, FieldOf(starts[1], "line"));
  EXPECT_GE(std::stoll(FieldOf(starts[1], "t")),
            std::stoll(FieldOf(layout.Log("close").back(), "t")));
}

INSTANTIATE_TEST_SUITE_P(HostWindows, WindowCase, ::testing::ValuesIn(kWindowCases), CaseName);

TEST(HostFolder, BlanksInThePathCannotStartAnotherProgram) {
  HostLayout layout(L"My Host");
  // What an unquoted "...\My Host\...\Ardentel.exe /1" would run first.
  const std::wstring decoy = layout.hostDir() + L"..\\My.exe";
  CopyFileW((BuildDir() + L"standin.exe").c_str(), decoy.c_str(), FALSE);
  layout.StartHost(L"/1");
  const RunResult run = layout.RunKestrin(L"action=Restart");
  ASSERT_NO_FATAL_FAILURE(ExpectClosedInOrder(layout, run, kWindowCases[0], kRestartBytes, 5000));
  const std::vector<std::string> starts = layout.Log("start", 2, 5000);
  ASSERT_EQ(2u, starts.size());
  const std::string line = FieldOf(starts[1], "line");
  EXPECT_EQ("\" /1", line.substr(line.size() - 4));
  bool decoyRan = true;
  ReadFileBytes(layout.hostDir() + L"..\\standin.log", &decoyRan);
  EXPECT_FALSE(decoyRan);
}

TEST(HostFolder, NameOutsideTheAnsiCodePageWorksForEveryRoute) {
  HostLayout layout(L"h\u00f4st \u6d4b\u8bd5 \u03a9");
  layout.StartHost(L"/NT");
  ASSERT_TRUE(layout.RunKestrin(L"").ended);
  EXPECT_EQ(Hex(PanelBytes()), Hex(ReadFileBytes(layout.responsePath())));
  const RunResult run = layout.RunKestrin(L"action=Restart");
  ASSERT_NO_FATAL_FAILURE(ExpectClosedInOrder(layout, run, kWindowCases[2], kRestartBytes, 5000));
  EXPECT_EQ(2u, layout.Log("start", 2, 5000).size());
}

}  // namespace
