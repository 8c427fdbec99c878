// A server shows message boxes captioned with its own name, owned by its main
// window and in front of it, such as one that says a newer version is out.
// Stop and Restart close the server's main and service windows, never the box,
// and the server ends as asked.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

struct BoxCase {
  const char* name;
  const wchar_t* request;
};

const BoxCase kBoxCases[] = {
    {"Stop", L"action=Stop"},
    {"Restart", L"action=Restart"},
};

class ServerMessageBoxInFront : public ::testing::TestWithParam<BoxCase> {};

bool IsDialog(HWND window) {
  char className[16] = "";
  return window && GetClassNameA(window, className, sizeof className) &&
         std::string(className) == "#32770";
}

TEST_P(ServerMessageBoxInFront, TheServersWindowsAreClosedAndTheServerEnds) {
  const BoxCase& c = GetParam();
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/NT /message-box"));
  // What a lookup by title alone takes: the box, owned by the main window.
  HWND box = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        box = FindWindowA(nullptr, "Ardentel");
        return IsDialog(box);
      },
      10000))
      << "the server shows no message box";
  ASSERT_NE(nullptr, GetWindow(box, GW_OWNER));

  const RunResult run = layout.RunKestrin(c.request);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_EQ((std::vector<std::string>{"Ardentel", "Ardentel - NT Service"}), layout.ClosedTitles());
  EXPECT_TRUE(layout.Log("box-close").empty()) << "the box got a close request of its own";

  // The server that showed the box has ended; a restart has started one more.
  std::vector<ServerRun> runs;
  const bool restart = std::wstring(c.request) == L"action=Restart";
  WaitUntil(
      [&] {
        runs = ServerRuns(layout.Log());
        return !runs.empty() && !runs[0].Line("exit").empty() && runs.size() >= (restart ? 2 : 1);
      },
      10000);
  ASSERT_FALSE(runs.empty());
  EXPECT_FALSE(runs[0].Line("exit").empty()) << "the server still runs";
  EXPECT_EQ(restart ? 2u : 1u, runs.size());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ServerMessageBoxInFront, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
