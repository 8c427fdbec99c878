#include "host_control/sequences.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "platform/plugin_paths.h"

namespace {

const std::string kResponse = "write C:\\S\\plugins\\k\\include.aqx ";
const std::string kStop = kResponse + "Ardentel has already exited.\r\n";
const std::string kRestart = kResponse +
                             "Restarting Ardentel... Please click <a href=\"../\">here</a> in a "
                             "few seconds to check if it has already been restarted.\r\n";
const std::string kHostExe = "C:\\S\\plugins\\k\\..\\..\\Ardentel.exe";
const std::string kCheck = "is file " + kHostExe;
const std::string kBind = "bind clock";
const std::string kStart = "start " + kHostExe + " | ";

struct SequenceCase {
  const char* name;
  bool restart;
  WindowHandle main, service;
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
  EXPECT_EQ(c.steps, os.steps);
  EXPECT_FALSE(os.clockOverrun);
}

// The clock is bound before the write; the first reading past the wait is
// 3001 or 5001 ms after the start. A restart first checks for the executable.
INSTANTIATE_TEST_SUITE_P(
    HostWindows, SequenceTest,
    ::testing::Values(
        SequenceCase{"StopBoth",
                     false,
                     10,
                     20,
                     {kBind, kStop, "close 10 after 3001", "close 20 after 3001"}},
        SequenceCase{"StopMain", false, 10, 0, {kBind, kStop, "close 10 after 3001"}},
        SequenceCase{"StopService", false, 0, 20, {kBind, kStop, "close 20 after 3001"}},
        SequenceCase{"StopNegativeMain", false, -10, 20, {kBind, kStop, "close 20 after 3001"}},
        SequenceCase{"StopBothNegative", false, -10, -20, {kBind, kStop}},
        SequenceCase{"RestartBoth",
                     true,
                     10,
                     20,
                     {kCheck, kBind, kRestart, "close 10 after 5001", "close 20 after 5001",
                      kStart + "/NT | show 1"}},
        SequenceCase{"RestartMain",
                     true,
                     10,
                     0,
                     {kCheck, kBind, kRestart, "close 10 after 5001", kStart + "/1 | show 1"}},
        SequenceCase{"RestartService",
                     true,
                     0,
                     20,
                     {kCheck, kBind, kRestart, "close 20 after 5001", kStart + "/NT | show 1"}},
        // A negative service handle neither gets a close request nor picks /NT.
        SequenceCase{"RestartNegativeService",
                     true,
                     10,
                     -20,
                     {kCheck, kBind, kRestart, "close 10 after 5001", kStart + "/1 | show 1"}},
        // A restart always tries one start, even with nothing to close.
        SequenceCase{"RestartBothNegative",
                     true,
                     -10,
                     -20,
                     {kCheck, kBind, kRestart, kStart + "/1 | show 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an executable to start again, closing the server would leave it
// down for good: the restart says so and does nothing else, at once.
TEST(Sequences, RestartWithoutTheHostExecutableSaysSoAndLeavesTheHostAlone) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  for (const auto& [main, service] : {std::pair{10, 20}, std::pair{10, 0}, std::pair{0, 20}}) {
    SCOPED_TRACE(testing::Message() << "main " << main << " service " << service);
    FakePlatform os;
    os.missingFiles.insert(HostDir + L"Ardentel.exe");
    RestartSequence(os, main, service);
    const std::vector<std::string> expected = {
        kCheck, kResponse +
                    "Ardentel was not restarted: Ardentel.exe was not found in the server's "
                    "folder.\r\n"};
    EXPECT_EQ(expected, os.steps);
    EXPECT_EQ(0, os.readings);
    EXPECT_EQ(0, os.pumps);
  }
}

TEST(Sequences, GoOnWhenTheWriteAndTheClockFail) {
  PluginDir = L"C:\\S\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  os.writeFails = true;
  os.clockBound = false;
  RestartSequence(os, 10, 20);
  const std::vector<std::string> expected = {
      kCheck, kBind, kRestart, "close 10 after 0", "close 20 after 0", kStart + "/NT | show 1"};
  EXPECT_EQ(expected, os.steps);
  EXPECT_EQ(0, os.pumps);
}

TEST(Sequences, HostDirWithBlanksIsPassedWholeAsTheProgram) {
  PluginDir = L"C:\\Program Files\\Srv\\plugins\\k\\";
  HostDir = PluginDir + L"..\\..\\";
  FakePlatform os;
  RestartSequence(os, 10, 0);
  ASSERT_FALSE(os.steps.empty());
  EXPECT_EQ("start C:\\Program Files\\Srv\\plugins\\k\\..\\..\\Ardentel.exe | /1 | show 1",
            os.steps.back());
}

}  // namespace
