#include "trace/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "fake_platform.h"
#include "folders/plugin_paths.h"
#include "records.h"

namespace {

struct LineCase {
  const char* name;
  LocalTime time;
  Event event;
  std::vector<TraceValue> values;
  std::string line;
};

class TraceLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(TraceLineTest, IsTimePidEventAndFieldsWithCrLf) {
  const LineCase& c = GetParam();
  EXPECT_EQ(c.line, TraceLine(c.time, 4242, c.event, c.values));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TraceLineTest,
    ::testing::Values(
        LineCase{"EastOfUtc",
                 {2026, 12, 13, 18, 30, 24, 123, 60},
                 Event::kClose,
                 {TraceValue("main"), ProcessValue(4100)},
                 "time=2026-12-13T18:30:24.123+01:00 pid=4242 event=close window=main "
                 "server_pid=4100\r\n"},
        LineCase{"WestOfUtcByHalfHours",
                 {2027, 1, 2, 3, 4, 5, 6, -210},
                 Event::kStop,
                 {ProcessValue(0), ProcessValue(77), TraceValue("Ardentel Server")},
                 "time=2027-01-02T03:04:05.006-03:30 pid=4242 event=stop main=- service=77 "
                 "service_name=\"Ardentel Server\"\r\n"},
        LineCase{"Utc",
                 {2026, 6, 30, 23, 59, 59, 999, 0},
                 Event::kOldServerEnded,
                 {ProcessValue(8), TraceValue(std::uint32_t{20000})},
                 "time=2026-06-30T23:59:59.999+00:00 pid=4242 event=old-server-ended "
                 "server_pid=8 after_ms=20000\r\n"},
        // A key that applies only at times is left out where it does not.
        LineCase{"WithoutAnOptionalKey",
                 {2026, 12, 13, 0, 0, 0, 0, 0},
                 Event::kNoWaiter,
                 {TraceValue("no-window-to-close")},
                 "time=2026-12-13T00:00:00.000+00:00 pid=4242 event=no-waiter "
                 "reason=no-window-to-close\r\n"},
        // Every Windows path is quoted, its backslashes escaped.
        LineCase{
            "Path",
            {2026, 12, 13, 0, 0, 0, 0, 0},
            Event::kStartFailed,
            {TraceValue(std::uint32_t{2}), TraceValue(std::wstring(L"C:\\Program Files\\A.exe"))},
            "time=2026-12-13T00:00:00.000+00:00 pid=4242 event=start-failed error=2 "
            "path=\"C:\\\\Program Files\\\\A.exe\"\r\n"},
        // One that applies only at times is left out, and the keys after it stay.
        LineCase{"WithoutAnOptionalKeyInTheMiddle",
                 {2026, 12, 13, 0, 0, 0, 0, 0},
                 Event::kStartFailed,
                 {TraceValue(std::uint32_t{1058}), TraceValue::None(), TraceValue("Ardentel")},
                 "time=2026-12-13T00:00:00.000+00:00 pid=4242 event=start-failed error=1058 "
                 "service=Ardentel\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines read back by the npm logfmt package (tests/logfmt), one record
// each; a key that comes twice in a line shows as missing from the record.
std::vector<LogfmtRecord> ReadWithLogfmt(const std::string& lines) {
  const std::string path = ::testing::TempDir() + "kestrin-logfmt-test.log";
  std::ofstream(path, std::ios::binary) << lines;
  const std::string command = "node '" LOGFMT_READER "' '" + path + "'";
  std::vector<LogfmtRecord> records;
  FILE* reader = popen(command.c_str(), "r");
  if (!reader) {
    ADD_FAILURE() << "cannot run " << command;
    return records;
  }
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, reader)) > 0;) out.append(buffer, n);
  const int status = pclose(reader);
  EXPECT_EQ(0, status) << command << " failed; run npm ci in tests/logfmt";
  EXPECT_TRUE(ParseLogfmtRecords(out, records)) << out;
  std::remove(path.c_str());
  return records;
}

struct ValueCase {
  const char* name;
  std::wstring value;
  std::string readBack;  // UTF-8
};

// Whatever a value holds, a logfmt reader gets it back whole, as a string,
// beside every other field of the line.
TEST(TraceValues, ComeBackWholeThroughALogfmtReader) {
  const ValueCase cases[] = {
      {"Blank", L"Program Files", "Program Files"},
      {"Equals", L"a=b", "a=b"},
      {"Quote", L"say \"hi\"", "say \"hi\""},
      {"Backslash", L"C:\\Srv\\Ardentel.exe", "C:\\Srv\\Ardentel.exe"},
      {"PathWithBlanks", L"C:\\Program Files\\Ardentel\\Ardentel.exe",
       "C:\\Program Files\\Ardentel\\Ardentel.exe"},
      {"TrailingBackslash", L"C:\\Srv\\", "C:\\Srv\\"},
      {"QuoteAfterBackslash", L"\\\"", "\\\""},
      {"Empty", L"", ""},
      {"ControlCharacters", L"1\r\n2\t3", "1??2?3"},
      {"NonAscii", L"C:\\\u00dc\u20ac\xd83d\xde00", "C:\\\xc3\x9c\xe2\x82\xac\xf0\x9f\x98\x80"},
      // A lone surrogate, which a Windows path may hold, as U+FFFD.
      {"LoneSurrogate", L"a\xdc80", "a\xef\xbf\xbd"},
  };
  const LocalTime time{2026, 12, 13, 18, 30, 24, 123, 60};
  std::string lines;
  for (const ValueCase& c : cases) {
    const TraceValue values[] = {ProcessValue(900), TraceValue(c.value), TraceValue(c.value)};
    lines += TraceLine(time, 4242, Event::kStarted, values);
  }
  const std::vector<LogfmtRecord> records = ReadWithLogfmt(lines);
  ASSERT_EQ(std::size(cases), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const LogfmtValue value{'s', cases[i].readBack};
    const LogfmtRecord expected = {{"time", {'s', "2026-12-13T18:30:24.123+01:00"}},
                                   {"pid", {'s', "4242"}},
                                   {"event", {'s', "started"}},
                                   {"server_pid", {'s', "900"}},
                                   {"switch", value},
                                   {"path", value}};
    EXPECT_EQ(expected, records[i]);
  }
}

// The events and keys that docs/windows.md lists, each "`name key= key=`" at
// the start of an item of "## The trace".
std::vector<std::string> DocumentedEvents() {
  std::ifstream page(WINDOWS_MD);
  std::vector<std::string> events;
  bool inTrace = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind("## ", 0) == 0) inTrace = line == "## The trace";
    if (!inTrace || line.rfind("- `", 0) != 0) continue;
    const std::size_t end = line.find('`', 3);
    if (end != std::string::npos) events.push_back(line.substr(3, end - 3));
  }
  return events;
}

// An event added to the trace and not to its list for administrators, or
// the other way round, fails here.
TEST(TraceEvents, TheAdministratorsPageListsEachWithItsKeys) {
  std::vector<std::string> table;
  for (const EventKeys& event : kEvents) {
    std::string item(event.name);
    for (std::size_t i = 0; i < event.count; ++i) item += " " + std::string(event.keys[i]) + "=";
    table.push_back(item);
  }
  EXPECT_EQ(table, DocumentedEvents());
}

// One style of key, no key twice in a line, and none that the line's own
// time, pid and event use.
TEST(TraceEvents, KeysAreLowerCaseWithUnderscoresAndEachOnceALine) {
  for (const EventKeys& event : kEvents) {
    SCOPED_TRACE(std::string(event.name));
    std::vector<std::string_view> seen = {"time", "pid", "event"};
    for (std::size_t i = 0; i < event.count; ++i) {
      const std::string_view key = event.keys[i];
      EXPECT_EQ(std::string_view::npos, key.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"))
          << key;
      EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), key)) << key;
      seen.push_back(key);
    }
  }
}

class TraceFile : public ::testing::Test {
protected:
  void SetUp() override { PluginDir = L"C:\\S\\plugins\\k\\"; }
  void TraceStop() { Trace<Event::kStop>(os, ProcessValue(1), ProcessValue(2), "-"); }
  // The line TraceStop makes, with its CR LF.
  std::string Line() const {
    return std::string(FakePlatform::kTracePrefix) + "stop main=1 service=2 service_name=-\r\n";
  }
  FakePlatform os;
  const std::wstring log = L"C:\\S\\plugins\\k\\kestrin.log";
  const std::wstring older = L"C:\\S\\plugins\\k\\kestrin.log.1";
};

TEST_F(TraceFile, AppendsALineToKestrinLogInThePluginFolder) {
  os.appended[log] = "earlier\r\n";
  TraceStop();
  EXPECT_EQ("earlier\r\n" + Line(), os.appended[log]);
  EXPECT_EQ(0u, os.appended.count(older));
}

// At most 1 MiB in kestrin.log, and the one before in kestrin.log.1.
TEST_F(TraceFile, ALineThatWouldPassOneMibStartsANewFile) {
  const std::size_t room = kTraceBoundBytes - Line().size();
  os.appended[log] = std::string(room, 'a');
  TraceStop();
  EXPECT_EQ(kTraceBoundBytes, os.appended[log].size()) << "a line that fits must stay";
  EXPECT_EQ(0u, os.appended.count(older));

  os.appended[log] = std::string(room + 1, 'b');
  os.appended[older] = "the oldest";
  TraceStop();
  EXPECT_EQ(std::string(room + 1, 'b'), os.appended[older]);
  EXPECT_EQ(Line(), os.appended[log]);
}

// The trace never stands in the way: a folder of that name is left alone,
// and nothing else is made.
TEST_F(TraceFile, AFolderNamedKestrinLogGetsNothingAndNothingElseAppears) {
  os.folders.insert(log);
  TraceStop();
  EXPECT_TRUE(os.appended.empty());
  for (const std::string& step : os.ActionSteps()) EXPECT_EQ(std::string::npos, step.find("move"));
}

}  // namespace
