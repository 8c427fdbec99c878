// A user who shares two folders runs two servers, each from its own folder
// with its own port, and both may have windows titled "Ardentel" and
// "Ardentel - NT Service". Stop and Restart asked of one server's Kestrin act
// on that server's windows only, whichever of the two has its windows in
// front and whichever windows each has, and a restart starts that server's
// own program, as it ran.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

struct TwoServersCase {
  const char* name;
  const wchar_t* request;
  bool ownInFront;  // else the other server's windows come first in Z-order
  const wchar_t* ownArguments;
  const wchar_t* otherArguments;
  std::vector<std::string> ownTitles;  // the own server's windows, closed in this order
  const char* restartSwitch;
};

const std::vector<std::string> kBoth = {"Ardentel", "Ardentel - NT Service"};
const std::vector<std::string> kMainOnly = {"Ardentel"};
const std::vector<std::string> kServiceOnly = {"Ardentel - NT Service"};

class TwoServers : public ::testing::TestWithParam<TwoServersCase> {};

// Starts the server of folder (its Ardentel.exe) and waits until it serves;
// the lines of its log.
std::vector<std::string> StartServer(const std::wstring& folder, const wchar_t* arguments) {
  if (!StartProcess(folder + L"Ardentel.exe", arguments)) return {};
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
       c.ownInFront ? std::vector{other, own} : std::vector{own, other}) {
    const wchar_t* arguments = folder == own ? c.ownArguments : c.otherArguments;
    ASSERT_EQ(1u, StartServer(folder, arguments).size()) << ToUtf8(folder) << " does not serve";
  }
  const std::string ownPid = FieldOf(layout.Log("start").at(0), "pid");
  const std::string otherPid =
      FieldOf(LogLines(other + L"standin.log", "start", 1, 0).at(0), "pid");
  ASSERT_EQ(c.ownInFront ? ownPid : otherPid, FirstWindowsProcess("Ardentel"));

  const bool restart = std::wstring(c.request) == L"action=Restart";
  const RunResult run = layout.RunKestrin(c.request, 30000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(c.ownTitles, layout.ClosedTitles());
  EXPECT_TRUE(LogLines(other + L"standin.log", "close", 0, 0).empty())
      << "the other server was asked to close";
  if (restart) {
    const std::vector<std::string> starts = layout.Log("start", 2, 20000);
    ASSERT_EQ(2u, starts.size()) << "this plugin's server was not started again";
    // Quoted and with its switch, as a restart starts it.
    std::string ownStart = "\"";
    ownStart += ToUtf8(own) + "plugins\\kestrin\\..\\..\\Ardentel.exe\" " + c.restartSwitch;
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
    ::testing::Values(
        TwoServersCase{"StopOtherInFront", L"action=Stop", false, L"/NT", L"/NT", kBoth, "/NT"},
        TwoServersCase{"StopOwnInFront", L"action=Stop", true, L"/NT", L"/NT", kBoth, "/NT"},
        TwoServersCase{"RestartOtherInFront", L"action=Restart", false, L"/NT", L"/NT", kBoth,
                       "/NT"},
        TwoServersCase{"RestartOwnInFront", L"action=Restart", true, L"/NT", L"/NT", kBoth, "/NT"},
        // In two modes: the title that the own server lacks closes nothing.
        TwoServersCase{"StopOwnPlainOtherBoth", L"action=Stop", false, L"/1", L"/NT", kMainOnly,
                       "/1"},
        TwoServersCase{"RestartOwnPlainOtherBoth", L"action=Restart", false, L"/1", L"/NT",
                       kMainOnly, "/1"},
        TwoServersCase{"StopOwnServiceOnlyOtherPlain", L"action=Stop", false, L"/NT /service-only",
                       L"/1", kServiceOnly, "/NT"},
        TwoServersCase{"RestartOwnServiceOnlyOtherPlain", L"action=Restart", false,
                       L"/NT /service-only", L"/1", kServiceOnly, "/NT"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
