// Restart after restart through the stand-in's web page, as a user presses
// the button, against a server that lingers for a random 0 to 1.5 s after
// its windows are gone and ends its running plugins on the way out; then
// page after page of the panel. Bounded in count and time: 30 restarts, then
// 1,000 pages. After each restart exactly one server serves the panel, with
// no stray windows and no leftover processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "harness.h"

namespace {

constexpr int kRestarts = 30;
constexpr int kPages = 1000;
constexpr DWORD kMaxExitDelayMs = 1500;

// What is wrong with the layout once the restart of `cycle` has settled;
// empty when nothing is. `server` is the start line of the server that should run.
std::string Problems(const HostLayout& layout, const ServerRun& server, unsigned short port,
                     int cycle) {
  std::string problems;
  const auto add = [&problems](const std::string& problem) {
    problems += (problems.empty() ? "" : "; ") + problem;
  };
  const std::vector<DWORD> servers = layout.Running(L"Ardentel.exe");
  if (servers.size() != 1) add(std::to_string(servers.size()) + " servers run");
  if (servers.size() == 1 && std::to_string(servers[0]) != FieldOf(server.lines[0], "pid"))
    add("the server that runs is not the new one");
  if (server.Line("listen").empty()) add("the new server does not listen");
  for (const char* title : {"Ardentel", "Ardentel - NT Service"}) {
    const int windows = CountWindows(title);
    if (windows != 1) add(std::to_string(windows) + " windows titled \"" + title + "\"");
  }
  const std::vector<DWORD> plugins = layout.Running(L"Kestrin.exe");
  if (!plugins.empty()) add(std::to_string(plugins.size()) + " Kestrin processes left");
  const HttpAnswer panel = HttpGet(port, "/kestrin/");
  if (panel.status != 200 || panel.body.find(PanelBytes()) == std::string::npos)
    add("no panel: status " + std::to_string(panel.status));
  // Each restart's waiter saw its new server come up and said so.
  const std::vector<std::string> ups = layout.TraceEvents("server-up ");
  if (ups.size() != static_cast<std::size_t>(cycle)) {
    add(std::to_string(ups.size()) + " server-up lines after " + std::to_string(cycle) +
        " restarts");
  } else if (FieldOf(ups.back(), "server_pid") != FieldOf(server.lines[0], "pid")) {
    add("the last server-up is not the new server's: " + ups.back());
  }
  return problems;
}

TEST(Soak, RestartsThroughTheWebPageThenPanelPages) {
  HostLayout layout;
  const unsigned short port = layout.StartServingHost(L"/NT");
  ASSERT_NE(0, port);
  std::mt19937 random(20261213);
  std::uniform_int_distribution<DWORD> exitDelay(0, kMaxExitDelayMs);

  const double restartsStart = SteadyMs();
  for (int cycle = 1; cycle <= kRestarts; ++cycle) {
    // The running server reads it on its way out.
    const DWORD delay = exitDelay(random);
    ASSERT_TRUE(
        WriteFileBytes(layout.hostDir() + L"standin.exit-delay", std::to_string(delay) + "\r\n"));
    const HttpAnswer answer = HttpGet(port, "/kestrin/?action=Restart");
    ASSERT_EQ(200, answer.status) << "cycle " << cycle;
    ASSERT_NE(std::string::npos, answer.body.find(kRestartBytes)) << "cycle " << cycle;

    // Settled: the cycle's new server listens and no Kestrin runs any more.
    std::vector<ServerRun> runs;
    WaitUntil(
        [&] {
          runs = ServerRuns(layout.Log());
          return runs.size() == static_cast<std::size_t>(cycle) + 1 &&
                 !runs.back().Line("listen").empty() && layout.Running(L"Kestrin.exe").empty();
        },
        20000);
    ASSERT_EQ(static_cast<std::size_t>(cycle) + 1, runs.size())
        << "cycle " << cycle << " (exit delay " << delay << " ms): servers started so far";
    const std::string problems = Problems(layout, runs.back(), port, cycle);
    ASSERT_EQ("", problems) << "cycle " << cycle << " (exit delay " << delay << " ms)";
  }
  const double restartsMs = SteadyMs() - restartsStart;

  const double pagesStart = SteadyMs();
  const HttpAnswer first = HttpGet(port, "/kestrin/");
  ASSERT_NE(std::string::npos, first.body.find(PanelBytes()));
  int wrong = 0;
  for (int page = 1; page <= kPages; ++page) {
    const HttpAnswer answer = HttpGet(port, "/kestrin/");
    if (answer.status == 200 && answer.body == first.body) continue;
    if (++wrong == 1) ADD_FAILURE() << "page " << page << ": status " << answer.status;
  }
  EXPECT_EQ(0, wrong) << "pages that were not the panel's exact bytes";
  const double pagesMs = SteadyMs() - pagesStart;

  std::printf(
      "soak: %d restarts in %.1f s (%.2f s each), %d panel pages in %.1f s (%.1f ms each), "
      "%d wrong\n",
      kRestarts, restartsMs / 1000, restartsMs / 1000 / kRestarts, kPages, pagesMs / 1000,
      pagesMs / kPages, wrong);
  RecordProperty("restarts", kRestarts);
  RecordProperty("restart_seconds", static_cast<int>(restartsMs / 1000));
  RecordProperty("pages", kPages);
  RecordProperty("page_seconds", static_cast<int>(pagesMs / 1000));
}

}  // namespace
