// File Explorer titles a folder window with the folder's name, on every
// Windows from XP to 11: a user who has the server's folder open has a window
// titled "Ardentel" in front of the server's own. Stop and Restart close the
// server's windows and never that one.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

struct FolderCase {
  const char* name;
  const char* folderClass;
  const wchar_t* request;
};

const FolderCase kFolderCases[] = {
    {"StopBesideAFolderWindow", "CabinetWClass", L"action=Stop"},
    {"StopBesideAnExplorerWindow", "ExploreWClass", L"action=Stop"},
    {"RestartBesideAFolderWindow", "CabinetWClass", L"action=Restart"},
};

class FolderWindowInFront : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderWindowInFront, OnlyTheServersWindowsAreClosed) {
  const FolderCase& c = GetParam();
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/NT"));
  const FolderWindow folder(c.folderClass, "Ardentel");
  ASSERT_TRUE(folder.Exists());
  // What a lookup by title alone takes.
  ASSERT_EQ(folder.hwnd(), FindWindowA(nullptr, "Ardentel"));

  const RunResult run = layout.RunKestrin(c.request);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_EQ((std::vector<std::string>{"Ardentel", "Ardentel - NT Service"}), layout.ClosedTitles());
  EXPECT_EQ(0, folder.closeRequests());
  EXPECT_TRUE(folder.Exists());
  const bool restart = std::wstring(c.request) == L"action=Restart";
  // One new server for a restart, none for a stop.
  const std::vector<std::string> starts = layout.Log("start", restart ? 2 : 3, 3000);
  EXPECT_EQ(restart ? 2u : 1u, starts.size());
}

INSTANTIATE_TEST_SUITE_P(Explorer, FolderWindowInFront, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
