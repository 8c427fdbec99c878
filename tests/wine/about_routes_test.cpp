// The routes that show a window instead of writing a page: any request while
// no host runs, "/About" and "/Config".
#include <gtest/gtest.h>

#include <memory>

#include "about_probe.h"
#include "support/files.h"

namespace {

struct AbsentCase {
  const char* name;
  const wchar_t* request;
  DWORD settleMs;  // long enough for a wrongly taken stop or restart to act
  // A File Explorer window titled like the server, as for a folder named so;
  // nullptr for none.
  const char* folderClass;
};

const AbsentCase kAbsentCases[] = {
    {"Stop", L"action=Stop", 3500, nullptr},
    {"Restart", L"action=Restart", 5500, nullptr},
    {"Config", L"/Config", 0, nullptr},
    {"Panel", L"", 0, nullptr},
    {"StopBesideAFolderWindow", L"action=Stop", 3500, "CabinetWClass"},
    {"RestartBesideAnExplorerWindow", L"action=Restart", 5500, "ExploreWClass"},
};

class HostAbsent : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(HostAbsent, ShowsTheAboutWindowAndTouchesNothing) {
  HostLayout layout;
  std::unique_ptr<FolderWindow> folder;
  if (GetParam().folderClass) {
    folder = std::make_unique<FolderWindow>(GetParam().folderClass, "Ardentel");
    ASSERT_TRUE(folder->Exists());
  }
  WriteFileBytes(layout.responsePath(), "stale\r\n");
  const double start = SteadyMs();
  PluginRun run(layout, GetParam().request);
  const ProbeResult probe = Probe(kAboutTitle, L"report");
  ASSERT_EQ(0u, probe.exitCode);
  EXPECT_EQ(run.pid(), probe.Window().Number("pid"));
  const double settled = start + GetParam().settleMs;
  if (SteadyMs() < settled) Sleep(static_cast<DWORD>(settled - SteadyMs()));
  EXPECT_EQ("stale\r\n", ReadFileBytes(layout.responsePath()));
  bool hostStarted = true;
  ReadFileBytes(layout.hostDir() + L"standin.log", &hostStarted);
  EXPECT_FALSE(hostStarted);
  EXPECT_TRUE(run.Running());
  ASSERT_EQ(0u, Probe(kAboutTitle, L"click", L"&Close").exitCode);
  EXPECT_TRUE(run.EndsCleanlyWithin(2000));
  EXPECT_EQ("stale\r\n", ReadFileBytes(layout.responsePath()));
  if (folder) {
    EXPECT_EQ(0, folder->closeRequests());
    EXPECT_TRUE(folder->Exists());
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, HostAbsent, ::testing::ValuesIn(kAbsentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AboutRoute, ShowsTheWindowWhileTheHostRunsAndLeavesTheHostAlone) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/NT"));
  PluginRun run(layout, L"/About");
  const ProbeResult probe = Probe(kAboutTitle, L"report");
  ASSERT_EQ(0u, probe.exitCode);
  EXPECT_EQ(run.pid(), probe.Window().Number("pid"));
  ASSERT_EQ(0u, Probe(kAboutTitle, L"click", L"&Close").exitCode);
  EXPECT_TRUE(run.EndsCleanlyWithin(2000));
  EXPECT_TRUE(WindowExists("Ardentel"));
  EXPECT_TRUE(WindowExists("Ardentel - NT Service"));
  EXPECT_TRUE(layout.Log("close").empty());
  bool written = true;
  ReadFileBytes(layout.responsePath(), &written);
  EXPECT_FALSE(written);
}

TEST(ConfigRoute, InformationBoxEndsTheProcessOnOkAndWritesNothing) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/1"));
  PluginRun run(layout, L"/Config");
  const ProbeResult probe = Probe(L"Kestrin", L"report");
  ASSERT_EQ(0u, probe.exitCode);
  EXPECT_EQ(run.pid(), probe.Window().Number("pid"));
  EXPECT_EQ("Static", probe.Child("There is no need to config this plugin").Text("class"));
  std::vector<std::string> icons, buttons;
  for (const Record& child : probe.All("child")) {
    if (child.Text("icon") != "none") icons.push_back(child.Text("icon"));
    if (child.Text("class") == "Button" && child.Text("visible") == "1")
      buttons.push_back(child.Text("text"));
  }
  EXPECT_EQ(std::vector<std::string>{"information"}, icons);
  EXPECT_EQ(std::vector<std::string>{"OK"}, buttons);
  Sleep(300);
  EXPECT_TRUE(run.Running()) << "waits for the box";

  ASSERT_EQ(0u, Probe(L"Kestrin", L"click", L"OK").exitCode);
  EXPECT_TRUE(run.EndsCleanlyWithin(2000));
  bool written = true;
  ReadFileBytes(layout.responsePath(), &written);
  EXPECT_FALSE(written);
  EXPECT_TRUE(layout.Log("close").empty());
}

}  // namespace
