#include "trace/trace.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "platform/plugin_paths.h"

namespace {

struct LineCase {
  const char* name;
  LocalTime time;
  TraceEvent event;
  std::string line;
};

class TraceLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(TraceLineTest, IsTimePidEventAndFieldsWithCrLf) {
  EXPECT_EQ(GetParam().line, TraceLine(GetParam().time, 4242, GetParam().event));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TraceLineTest,
    ::testing::Values(
        LineCase{"EastOfUtc",
                 {2026, 12, 13, 18, 30, 24, 123, 60},
                 TraceEvent("close").Add("window", "main").AddProcess("pid", 4100),
                 "2026-12-13T18:30:24.123+01:00 pid=4242 close window=main pid=4100\r\n"},
        LineCase{"WestOfUtcByHalfHours",
                 {2027, 1, 2, 3, 4, 5, 6, -210},
                 TraceEvent("stop").AddProcess("main", 0).AddProcess("service", 77),
                 "2027-01-02T03:04:05.006-03:30 pid=4242 stop main=- service=77\r\n"},
        LineCase{"Utc",
                 {2026, 6, 30, 23, 59, 59, 999, 0},
                 TraceEvent("old-server-ended").Add("after_ms", std::uint32_t{20000}),
                 "2026-06-30T23:59:59.999+00:00 pid=4242 old-server-ended after_ms=20000\r\n"},
        // A value with a blank is quoted, as a path under Program Files is.
        LineCase{"PathWithBlanks",
                 {2026, 12, 13, 0, 0, 0, 0, 0},
                 TraceEvent("started").Add("path", std::wstring(L"C:\\Program Files\\A.exe")),
                 "2026-12-13T00:00:00.000+00:00 pid=4242 started "
                 "path=\"C:\\Program Files\\A.exe\"\r\n"},
        LineCase{"QuoteAndEmpty",
                 {2026, 12, 13, 0, 0, 0, 0, 0},
                 TraceEvent("x").Add("a", "say \"hi\"").Add("b", ""),
                 "2026-12-13T00:00:00.000+00:00 pid=4242 x a=\"say \"\"hi\"\"\" b=\"\"\r\n"},
        // An event stays one line whatever a value holds.
        LineCase{"ControlCharacters",
                 {2026, 12, 13, 0, 0, 0, 0, 0},
                 TraceEvent("x").Add("a", "1\r\n2\t3"),
                 "2026-12-13T00:00:00.000+00:00 pid=4242 x a=1??2?3\r\n"},
        // UTF-8; a lone surrogate, which a Windows path may hold, as U+FFFD.
        LineCase{"Utf8",
                 {2026, 12, 13, 0, 0, 0, 0, 0},
                 TraceEvent("x").Add("path", std::wstring(L"C:\\\u00dc\u20ac\xd83d\xde00\xdc80")),
                 "2026-12-13T00:00:00.000+00:00 pid=4242 x "
                 "path=C:\\\xc3\x9c\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class TraceFile : public ::testing::Test {
protected:
  void SetUp() override { PluginDir = L"C:\\S\\plugins\\k\\"; }
  // The line the event below makes, with its CR LF.
  std::string Line() const { return std::string(FakePlatform::kTracePrefix) + "stop\r\n"; }
  FakePlatform os;
  const std::wstring log = L"C:\\S\\plugins\\k\\kestrin.log";
  const std::wstring older = L"C:\\S\\plugins\\k\\kestrin.log.1";
};

TEST_F(TraceFile, AppendsALineToKestrinLogInThePluginFolder) {
  os.appended[log] = "earlier\r\n";
  Trace(os, TraceEvent("stop"));
  EXPECT_EQ("earlier\r\n" + Line(), os.appended[log]);
  EXPECT_EQ(0u, os.appended.count(older));
}

// At most 1 MiB in kestrin.log, and the one before in kestrin.log.1.
TEST_F(TraceFile, ALineThatWouldPassOneMibStartsANewFile) {
  const std::size_t room = kTraceBoundBytes - Line().size();
  os.appended[log] = std::string(room, 'a');
  Trace(os, TraceEvent("stop"));
  EXPECT_EQ(kTraceBoundBytes, os.appended[log].size()) << "a line that fits must stay";
  EXPECT_EQ(0u, os.appended.count(older));

  os.appended[log] = std::string(room + 1, 'b');
  os.appended[older] = "the oldest";
  Trace(os, TraceEvent("stop"));
  EXPECT_EQ(std::string(room + 1, 'b'), os.appended[older]);
  EXPECT_EQ(Line(), os.appended[log]);
}

// The trace never stands in the way: a folder of that name is left alone,
// and nothing else is made.
TEST_F(TraceFile, AFolderNamedKestrinLogGetsNothingAndNothingElseAppears) {
  os.folders.insert(log);
  Trace(os, TraceEvent("stop"));
  EXPECT_TRUE(os.appended.empty());
  for (const std::string& step : os.ActionSteps()) EXPECT_EQ(std::string::npos, step.find("move"));
}

}  // namespace
