// The panel, stop and restart routes of the real Kestrin.exe against the
// stand-in server, under Wine.
#include <gtest/gtest.h>

#include <regex>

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

// Seconds since 2000 of a trace time, taken as UTC, and its offset in
// minutes; false when the time is not "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM".
bool ReadTraceTime(const std::string& time, long long* seconds, int* offsetMinutes) {
  static const std::regex kTime(
      R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.\d{3}([+-])(\d\d):(\d\d)$)");
  std::smatch m;
  if (!std::regex_search(time, m, kTime)) return false;
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(std::stoi(m[1]));
  t.wMonth = static_cast<WORD>(std::stoi(m[2]));
  t.wDay = static_cast<WORD>(std::stoi(m[3]));
  t.wHour = static_cast<WORD>(std::stoi(m[4]));
  t.wMinute = static_cast<WORD>(std::stoi(m[5]));
  t.wSecond = static_cast<WORD>(std::stoi(m[6]));
  FILETIME f;
  if (!SystemTimeToFileTime(&t, &f)) return false;
  *seconds =
      static_cast<long long>((ULONGLONG{f.dwHighDateTime} << 32 | f.dwLowDateTime) / 10000000) -
      12591158400LL;  // 1601 to 2000
  *offsetMinutes = (m[7] == "-" ? -1 : 1) * (std::stoi(m[8]) * 60 + std::stoi(m[9]));
  return true;
}

// An event as a logfmt reader must find it: who wrote it, the event and
// its fields. A value of "*" stands for any number.
struct Expected {
  DWORD writer;
  std::string event;
  std::vector<std::pair<std::string, std::string>> fields;
};

// The trace, read by the logfmt package that log tools use, holds exactly
// the events expected, in order, each written now, in local time with the
// zone's offset, by the process given, with no other key.
void ExpectTrace(const HostLayout& layout, const std::vector<Expected>& expected) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME f;
  SystemTimeToFileTime(&now, &f);
  const long long utcNow =
      static_cast<long long>((ULONGLONG{f.dwHighDateTime} << 32 | f.dwLowDateTime) / 10000000) -
      12591158400LL;
  TIME_ZONE_INFORMATION zone;
  const DWORD kind = GetTimeZoneInformation(&zone);
  const int offset =
      -static_cast<int>(zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : 0));
  const std::vector<LogfmtRecord> records = layout.TraceRecords();
  ASSERT_EQ(expected.size(), records.size()) << ::testing::PrintToString(layout.TraceLines());
  for (std::size_t i = 0; i < records.size(); ++i) {
    LogfmtRecord record = records[i];
    SCOPED_TRACE(::testing::PrintToString(record));
    long long seconds = 0;
    int lineOffset = 0;
    ASSERT_TRUE(ReadTraceTime(record["time"].text, &seconds, &lineOffset));
    EXPECT_EQ(offset, lineOffset);
    EXPECT_LT(std::llabs(seconds - lineOffset * 60LL - utcNow), 120);
    LogfmtRecord want = {{"time", record["time"]},
                         {"pid", {'s', std::to_string(expected[i].writer)}},
                         {"event", {'s', expected[i].event}}};
    for (const auto& [key, value] : expected[i].fields) {
      const bool any = value == "*" && record.count(key) && !record[key].text.empty() &&
                       record[key].text.find_first_not_of("0123456789") == std::string::npos;
      want[key] = any ? record[key] : LogfmtValue{'s', value};
    }
    EXPECT_EQ(want, record);
  }
}

struct Windows {
  const char* name;
  const wchar_t* hostArguments;
  std::vector<std::string> closedTitles;  // in the order the closes must come
  const char* restartSwitch;
  bool main, service;
};

const Windows kWindowCases[] = {
    {"main", L"/1", {"Ardentel"}, "/1", true, false},
    {"service", L"/NT /service-only", {"Ardentel - NT Service"}, "/NT", false, true},
    {"both", L"/NT", {"Ardentel", "Ardentel - NT Service"}, "/NT", true, true},
};

// The request's own event ("stop" or "restart"), with the windows it acts on.
Expected RequestEvent(DWORD writer, const char* event, const Windows& windows,
                      const std::string& serverPid) {
  return {writer,
          event,
          {{"main", windows.main ? serverPid : "-"},
           {"service", windows.service ? serverPid : "-"},
           {"service_name", "-"}}};
}

// The trace's close events: one a window, in order.
void AddCloseEvents(std::vector<Expected>& events, DWORD writer, const Windows& windows,
                    const std::string& serverPid) {
  if (windows.main)
    events.push_back({writer, "close", {{"window", "main"}, {"server_pid", serverPid}}});
  if (windows.service) {
    events.push_back({writer, "close", {{"window", "service"}, {"server_pid", serverPid}}});
  }
}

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
  // While all goes well, the panel leaves no trace.
  EXPECT_EQ(FileNames(layout.pluginDir()),
            (std::vector<std::wstring>{L"Kestrin.exe", L"include.aqx"}));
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
  EXPECT_TRUE(layout.TraceLines().empty());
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
  const std::string serverPid = FieldOf(layout.Log("start").at(0), "pid");
  // A trace one line short of full: the stop's first line starts a new one.
  const std::wstring trace = layout.pluginDir() + L"kestrin.log";
  const std::string full(1024 * 1024 - 40, 'x');
  ASSERT_TRUE(WriteFileBytes(trace + L".1", "an older trace\r\n"));
  ASSERT_TRUE(WriteFileBytes(trace, full));
  const RunResult run = layout.RunKestrin(L"action=Stop");
  ASSERT_NO_FATAL_FAILURE(ExpectClosedInOrder(layout, run, GetParam(), kStopBytes, 3000));
  // The stop's lines, then its waiter's: the old server's end, and no start.
  const std::size_t closes = GetParam().closedTitles.size();
  const std::vector<std::string> lines = layout.TraceLines(3 + closes, 10000);
  ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
  const std::string waiter = FieldOf(TraceEvent(lines[1]), "waiter_pid");
  ASSERT_FALSE(waiter.empty()) << lines[1];
  EXPECT_TRUE(WaitUntil([&] { return layout.Running(L"Kestrin.exe").empty(); }, 5000))
      << "the waiter still runs";
  EXPECT_EQ(1u, layout.Log("start").size());
  std::vector<Expected> events = {RequestEvent(run.pid, "stop", GetParam(), serverPid),
                                  {run.pid, "waiter", {{"waiter_pid", waiter}, {"job", "none"}}}};
  AddCloseEvents(events, run.pid, GetParam(), serverPid);
  events.push_back({static_cast<DWORD>(std::stoul(waiter)),
                    "old-server-ended",
                    {{"server_pid", serverPid}, {"after_ms", "*"}}});
  ExpectTrace(layout, events);
  EXPECT_TRUE(ReadFileBytes(trace + L".1") == full)
      << "the full trace did not become kestrin.log.1";
}

// A server that quits from its main window closes its service window with
// it: the service window is gone when its turn comes, and no line says it
// was closed.
TEST(StopRoute, AWindowGoneWithTheOtherIsNotSaidToBeClosed) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/NT /main-closes-all"));
  const std::string serverPid = FieldOf(layout.Log("start").at(0), "pid");
  const RunResult run = layout.RunKestrin(L"action=Stop");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(std::vector<std::string>{"Ardentel"}, layout.ClosedTitles());
  const std::vector<std::string> lines = layout.TraceLines(4, 10000);
  ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
  const std::string waiter = FieldOf(TraceEvent(lines[1]), "waiter_pid");
  ASSERT_FALSE(waiter.empty()) << lines[1];
  ExpectTrace(
      layout,
      {{run.pid, "stop", {{"main", serverPid}, {"service", serverPid}, {"service_name", "-"}}},
       {run.pid, "waiter", {{"waiter_pid", waiter}, {"job", "none"}}},
       {run.pid, "close", {{"window", "main"}, {"server_pid", serverPid}}},
       {static_cast<DWORD>(std::stoul(waiter)),
        "old-server-ended",
        {{"server_pid", serverPid}, {"after_ms", "*"}}}});
}

TEST_P(WindowCase, RestartWritesWaitsFiveSecondsClosesAndStartsTheHostOnce) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(GetParam().hostArguments));
  ASSERT_NO_FATAL_FAILURE(SeedLongerOldResponse(layout));
  const std::string serverPid = FieldOf(layout.Log("start").at(0), "pid");
  const RunResult run = layout.RunKestrin(L"action=Restart");
  ASSERT_NO_FATAL_FAILURE(ExpectClosedInOrder(layout, run, GetParam(), kRestartBytes, 5000));
  const std::vector<std::string> starts = layout.Log("start", 2, 5000);
  ASSERT_EQ(2u, starts.size());
  EXPECT_EQ(RestartLine(layout, GetParam().restartSwitch), FieldOf(starts[1], "line"));
  const std::vector<std::string> closes = layout.Log("close");
  ASSERT_FALSE(closes.empty());
  EXPECT_GE(TimeOf(starts[1]), TimeOf(closes.back()));

  // The restart's lines, then the waiter's: the old server's end, the start
  // that the stand-in's own log shows, and the new server's windows.
  const std::vector<std::string> lines = layout.TraceLines(6 + closes.size() - 1, 10000);
  ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
  const std::string waiter = FieldOf(TraceEvent(lines[1]), "waiter_pid");
  ASSERT_FALSE(waiter.empty()) << lines[1];
  const auto waiterPid = static_cast<DWORD>(std::stoul(waiter));
  const std::string newPid = FieldOf(starts[1], "pid");
  std::vector<Expected> trace = {RequestEvent(run.pid, "restart", GetParam(), serverPid),
                                 {run.pid, "waiter", {{"waiter_pid", waiter}, {"job", "none"}}}};
  AddCloseEvents(trace, run.pid, GetParam(), serverPid);
  trace.push_back({waiterPid, "old-server-ended", {{"server_pid", serverPid}, {"after_ms", "*"}}});
  trace.push_back({waiterPid,
                   "started",
                   {{"server_pid", newPid},
                    {"switch", GetParam().restartSwitch},
                    {"path", ToUtf8(layout.pluginDir()) + "..\\..\\Ardentel.exe"}}});
  trace.push_back({waiterPid, "server-up", {{"server_pid", newPid}, {"after_ms", "*"}}});
  ExpectTrace(layout, trace);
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
