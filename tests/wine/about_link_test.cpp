// The About window's link to the home page: what a click starts, from where,
// and the pointer over it.
#include <gtest/gtest.h>

#include "about_probe.h"
#include "resources/maker.h"
#include "support/files.h"
#include "support/module.h"
#include "support/text.h"

namespace {

const wchar_t kHomePage[] = L"" KESTRIN_HOME_PAGE;

std::wstring WithoutFinalBackslash(std::wstring folder) {
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// Lines the stub has logged, waiting up to timeoutMs for the first.
std::vector<Record> StubStarts(const std::wstring& log, DWORD timeoutMs) {
  const double deadline = SteadyMs() + timeoutMs;
  for (;;) {
    const std::vector<Record> starts = ParseRecords(ReadFileBytes(log));
    if (!starts.empty() || SteadyMs() >= deadline) return starts;
    Sleep(50);
  }
}

TEST(AboutLink, MouseClickOpensTheHomePageOnceFromTheProgramFolder) {
  HostLayout layout;
  const std::wstring log = layout.hostDir() + L"http_stub.log";
  ScopedEnvironment logName(L"KESTRIN_HTTP_STUB_LOG", log);
  WebHandler handler(L"\"" + ModuleFolder() + L"http_stub.exe\" \"%1\"");
  ASSERT_TRUE(handler.ok()) << "no click without the stub in place of a browser";
  // Started from elsewhere, so only the program's own folder can be the stub's.
  PluginRun run(layout, L"", {.currentFolder = layout.rootDir().c_str()});

  const ProbeResult click = Probe(kAboutTitle, L"mouse", kHomePage);
  ASSERT_EQ(0u, click.exitCode);
  ASSERT_EQ(1u, StubStarts(log, 10000).size());
  Sleep(1500);  // room for a second start that must not come
  const std::vector<Record> starts = ParseRecords(ReadFileBytes(log));
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ(2, starts[0].Number("argc"));
  EXPECT_EQ(KESTRIN_HOME_PAGE, starts[0].Text("arg1"));
  EXPECT_EQ(ToUtf8(WithoutFinalBackslash(layout.pluginDir())), starts[0].Text("cwd"));

  EXPECT_TRUE(run.Running());
  const ProbeResult after = Probe(kAboutTitle, L"report");
  EXPECT_EQ(run.pid(), after.Window().Number("pid"));
  EXPECT_EQ(1, after.Window().Number("processwindows"));
}

TEST(AboutLink, ClickWithNoWorkingHandlerLeavesJustTheWindow) {
  HostLayout layout;
  WebHandler handler(L"\"" + layout.hostDir() + L"no-such-browser.exe\" \"%1\"");
  ASSERT_TRUE(handler.ok());
  PluginRun run(layout, L"");
  ASSERT_EQ(0u, Probe(kAboutTitle, L"mouse", kHomePage).exitCode);
  Sleep(1500);
  EXPECT_TRUE(run.Running());
  EXPECT_EQ(1, Probe(kAboutTitle, L"report").Window().Number("processwindows"))
      << "no message of any kind";
}

TEST(AboutLink, PointerOverTheLinkIsItsOwn) {
  HostLayout layout;
  PluginRun run(layout, L"");
  const ProbeResult probe = Probe(kAboutTitle, L"cursor", kHomePage);
  ASSERT_EQ(0u, probe.exitCode);
  const std::vector<Record> cursor = probe.All("cursor");
  ASSERT_EQ(1u, cursor.size());
  EXPECT_NE(0, cursor[0].Number("over"));
  EXPECT_NE(cursor[0].Text("plain"), cursor[0].Text("over"));
}

}  // namespace
