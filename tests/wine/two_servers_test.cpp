// A user who shares two folders runs two servers, each from its own folder
// with its own port, and both have windows titled "Ardentel" and "Ardentel -
// NT Service". Stop and Restart asked of one server's Kestrin act on that
// server only, whichever of the two has its windows in front, and a restart
// starts that server's own program.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

struct TwoServersCase {
  const char* name;
  const wchar_t* request;
  bool ownInFront;  // else the other server's windows come first in Z-order
};

class TwoServers : public ::testing::TestWithParam<TwoServersCase> {};

// Starts the server of folder (its Ardentel.exe) and waits until it serves;
// the lines of its log.
std::vector<std::string> StartServer(const std::wstring& folder) {
  if (!StartProcess(folder + L"Ardentel.exe", L"/NT")) return {};
  return LogLines(folder + L"standin.log", "listen", 1, 20000);
}

// The process of the first window in Z-order with this title.
std::string FirstWindowsProcess(const char* title) {
  DWORD pid = 0;
  GetWindowThreadProcessId(FindWindowA(nullptr, title), &pid);
  return std::to_string(pid);
}

TEST_P(TwoServers, OnlyThisPluginsOwnServerIsClosedAndStarted) {
  const TwoServersCase& c = GetParam();
  HostLayout layout(L"ServerA");
  ASSERT_NE(0, layout.ServeOnFreePort());
  const std::wstring own = layout.hostDir();
  const std::wstring other = layout.AddServerFolder(L"ServerB");
  // The server started last has its windows in front.
  for (const std::wstring& folder :
       c.ownInFront ? std::vector{other, own} : std::vector{own, other})
    ASSERT_EQ(1u, StartServer(folder).size()) << ToUtf8(folder) << " does not serve";
  const std::string ownPid = FieldOf(layout.Log("start").at(0), "pid");
  const std::string otherPid =
      FieldOf(LogLines(other + L"standin.log", "start", 1, 0).at(0), "pid");
  for (const char* title : {"Ardentel", "Ardentel - NT Service"}) {
    ASSERT_EQ(c.ownInFront ? ownPid : otherPid, FirstWindowsProcess(title)) << title;
  }

  const bool restart = std::wstring(c.request) == L"action=Restart";
  const RunResult run = layout.RunKestrin(c.request, 30000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ((std::vector<std::string>{"Ardentel", "Ardentel - NT Service"}), layout.ClosedTitles());
  EXPECT_TRUE(LogLines(other + L"standin.log", "close", 0, 0).empty())
      << "the other server was asked to close";
  if (restart) {
    const std::vector<std::string> starts = layout.Log("start", 2, 20000);
    ASSERT_EQ(2u, starts.size()) << "this plugin's server was not started again";
    // Quoted and with its switch, as a restart starts it.
    std::string ownStart = "\"";
    ownStart += ToUtf8(own) + "plugins\\kestrin\\..\\..\\Ardentel.exe\" /NT";
    EXPECT_EQ(ownStart, FieldOf(starts[1], "line"));
    EXPECT_EQ(2u, layout.Log("listen", 2, 15000).size()) << "the new server does not serve";
  }
  // Long enough for a wrong start to show.
  EXPECT_EQ(1u, LogLines(other + L"standin.log", "start", 2, restart ? 1000 : 0).size())
      << "a server was started in the other folder";
  EXPECT_EQ(1u, ProcessesUnder(other, L"Ardentel.exe").size()) << "the other server ended";
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TwoServers,
    ::testing::Values(TwoServersCase{"StopOtherInFront", L"action=Stop", false},
                      TwoServersCase{"StopOwnInFront", L"action=Stop", true},
                      TwoServersCase{"RestartOtherInFront", L"action=Restart", false},
                      TwoServersCase{"RestartOwnInFront", L"action=Restart", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
