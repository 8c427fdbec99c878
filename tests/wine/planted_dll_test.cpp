// A DLL planted beside Kestrin.exe in the plugin folder, which the server's
// account can write to, must never run. Each route runs under DllWatch, which
// reads from the running processes (Kestrin and any copy of it that it starts)
// which DLLs they load; the table below is that list. Every DLL that a route
// loads after Kestrin has started is planted as a marker DLL, with Wine told
// to prefer a native copy of it, as Windows prefers any DLL that is not a
// known system DLL from the program's folder when a DLL is loaded by bare
// name; no copy may load. Planted DLLs leave a marker file when they run, and
// one program that loads winmm.dll by bare name shows that they can.
// And a winmm.dll that cannot be loaded at all leaves Stop working.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <set>
#include <sstream>

#include "about_probe.h"
#include "dll_watch.h"
#include "harness.h"
#include "resources/maker.h"

namespace {

// Makes Wine take a native copy of the DLL first. Wine reads WINEDLLOVERRIDES
// only from the Unix environment a process was started with, so the override
// goes into the registry, which every process reads as it starts, and the old
// value comes back at the end.
class NativeFirst {
public:
  explicit NativeFirst(const std::wstring& dllName)
      : value_(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", OverrideName(dllName).c_str(),
               L"native,builtin") {}
  bool ok() const { return value_.ok(); }

private:
  // Wine names a DLL without ".dll" and any other file by its whole name.
  static std::wstring OverrideName(const std::wstring& dllName) {
    const std::size_t dot = dllName.rfind(L'.');
    return dot != std::wstring::npos && dllName.compare(dot, std::wstring::npos, L".dll") == 0
               ? dllName.substr(0, dot)
               : dllName;
  }
  ScopedRegistryValue value_;
};

// ---------------------------------------------------------------------------
// Every DLL that each route loads under Wine.

enum Routes : unsigned {
  kPanel = 1,
  kStop = 2,
  kRestart = 4,
  kAbout = 8,  // the About window, its link clicked, then closed
  kConfig = 16,
  kEvery = 31,
};

// What keeps a copy beside Kestrin.exe out.
enum class Guard {
  // Loaded while Kestrin runs: Kestrin's own loads by full path, the search
  // limited to the system folder, and the DLLs loaded first for the windows.
  // Planted on every route and must never load.
  kKestrin,
  // Loaded for Kestrin's three imports (KERNEL32, USER32, msvcrt) before any
  // of its code runs. On Windows these are KnownDLLs or DLLs that KnownDLLs
  // bring with them, which always come from the system folder; Wine has no
  // KnownDLLs, so its native-first override would take a planted copy. Not
  // planted.
  kStartUp,
  // Wine's own, with no DLL of that name on Windows. Not planted.
  kWineOnly,
};

struct DllRow {
  const wchar_t* name;  // lower case
  unsigned routes;
  Guard guard;
  const char* why;
};

const DllRow kDlls[] = {
    {L"ntdll.dll", kEvery, Guard::kStartUp, "mapped into every process by the system"},
    {L"kernel32.dll", kEvery, Guard::kStartUp, "Kestrin's import; a KnownDLL on every Windows"},
    {L"kernelbase.dll", kEvery, Guard::kStartUp, "kernel32's, Windows 7 on"},
    {L"msvcrt.dll", kEvery, Guard::kStartUp,
     "Kestrin's import; a KnownDLL from Windows 7 on, and a DLL of the KnownDLLs on XP"},
    {L"user32.dll", kEvery, Guard::kStartUp, "Kestrin's import; a KnownDLL on every Windows"},
    {L"gdi32.dll", kEvery, Guard::kStartUp, "user32's; a KnownDLL on every Windows"},
    {L"advapi32.dll", kEvery, Guard::kStartUp, "user32's; a KnownDLL on every Windows"},
    {L"sechost.dll", kEvery, Guard::kStartUp, "advapi32's; a KnownDLL from Windows 7 on"},
    {L"win32u.dll", kEvery, Guard::kStartUp, "user32's and gdi32's, Windows 10 on"},
    {L"ucrtbase.dll", kEvery, Guard::kStartUp, "the system DLLs' C runtime, Windows 10 on"},
    {L"imm32.dll", kEvery, Guard::kStartUp,
     "loaded by user32 as it starts; a KnownDLL from Windows 7 on"},
    {L"version.dll", kEvery, Guard::kStartUp, "Wine's user32 imports it; Windows's does not"},
    {L"tzres.dll", kEvery, Guard::kWineOnly,
     "Wine maps its own copy as data, by full path, for the time-zone names"},
    {L"zlib1.dll", kEvery, Guard::kWineOnly, "Wine's user32 imports it"},
    {L"winex11.drv", kAbout | kConfig, Guard::kWineOnly, "Wine's display driver"},
    {L"winmm.dll", kStop | kRestart, Guard::kKestrin, "timeGetTime for the waits"},
    {L"msacm32.dll", kStop | kRestart, Guard::kKestrin, "winmm's"},
    {L"ole32.dll", kStop | kRestart | kAbout | kConfig, Guard::kKestrin,
     "winmm's; COM for the link; loaded for the windows"},
    {L"combase.dll", kStop | kRestart | kAbout | kConfig, Guard::kKestrin, "ole32's"},
    {L"rpcrt4.dll", kStop | kRestart | kAbout | kConfig, Guard::kKestrin, "ole32's"},
    {L"uxtheme.dll", kAbout | kConfig, Guard::kKestrin, "themes for the windows"},
    {L"comctl32.dll", kAbout | kConfig, Guard::kKestrin,
     "version 6, as the manifest asks, from WinSxS"},
    {L"msimg32.dll", kAbout | kConfig, Guard::kKestrin, "loaded for the windows"},
    {L"shell32.dll", kAbout, Guard::kKestrin, "ShellExecuteA for the link"},
    {L"shlwapi.dll", kAbout, Guard::kKestrin, "shell32's"},
    {L"shcore.dll", kAbout, Guard::kKestrin, "shlwapi's"},
    // Loaded only where Windows lacks QueryFullProcessImageNameW (XP), by
    // Stop and Restart; no route loads it under Wine, and its planted copy
    // must stay out all the same (also PlantedPsapi below).
    {L"psapi.dll", 0, Guard::kKestrin, "GetModuleFileNameExW on Windows XP"},
};

// ---------------------------------------------------------------------------
// The routes, each run under DllWatch with the copies planted.

struct RouteCase {
  const char* name;
  Routes route;
  const wchar_t* request;
  bool hostRuns;
  DWORD timeoutMs;  // for Kestrin and every copy of it to end
};

const RouteCase kRoutes[] = {
    {"Panel", kPanel, L"", true, 15000},
    {"Stop", kStop, L"action=Stop", true, 15000},
    // A waiter that Kestrin starts is a copy of Kestrin.exe and is watched too.
    {"Restart", kRestart, L"action=Restart", true, 40000},
    {"AboutLinkClicked", kAbout, L"", false, 15000},
    {"Config", kConfig, L"/Config", true, 15000},
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

std::string Names(const std::set<std::wstring>& names) {
  std::string text;
  for (const std::wstring& name : names) {
    if (!text.empty()) text += ' ';
    text += ToUtf8(name);
  }
  return text.empty() ? "none" : text;
}

// A marker copy in the folder under the name of every DLL that Kestrin's own
// code must keep out, each with Wine told to take a native copy first.
class PlantedCopies {
public:
  explicit PlantedCopies(const std::wstring& folder) : folder_(folder) {
    for (const DllRow& row : kDlls) {
      if (row.guard != Guard::kKestrin) continue;
      ok_ = ok_ && CopyFileW((ModuleFolder() + L"planted\\planted_marker.dll").c_str(),
                             (folder + row.name).c_str(), FALSE);
      ok_ = ok_ && overrides_.emplace_back(row.name).ok();
    }
  }
  bool ok() const { return ok_; }

  // Fails the test for every copy that a process of the program mapped, and
  // for every copy that ran. Returns the file names of the DLLs those
  // processes loaded.
  std::set<std::wstring> Check(const DllWatch& watch, const std::wstring& program) const {
    std::set<std::wstring> loaded, planted;
    for (const LoadedDll& dll : watch.loaded()) {
      if (LowerFileName(dll.process) != program) continue;
      loaded.insert(LowerFileName(dll.path));
      if (CompareStringOrdinal(dll.path.c_str(), static_cast<int>(folder_.size()), folder_.c_str(),
                               static_cast<int>(folder_.size()), TRUE) == CSTR_EQUAL) {
        planted.insert(LowerFileName(dll.path));
      }
    }
    EXPECT_TRUE(planted.empty()) << "loaded from the plugin folder: " << Names(planted);
    bool ran = false;
    const std::string markers = ReadFileBytes(folder_ + L"planted-loaded.txt", &ran);
    EXPECT_FALSE(ran) << "planted copies ran:\n" << markers;
    return loaded;
  }

private:
  std::wstring folder_;
  std::list<NativeFirst> overrides_;
  bool ok_ = true;
};

// Works the route while it runs; what shows that it did its job.
void WorkTheRoute(const RouteCase& c, const std::wstring& stubLog) {
  switch (c.route) {
    case kAbout:
      ASSERT_EQ(0u, Probe(kAboutTitle, L"mouse", L"" KESTRIN_HOME_PAGE).exitCode);
      WaitUntil([&] { return !ReadFileBytes(stubLog).empty(); }, 10000);
      EXPECT_NE(std::string::npos, ReadFileBytes(stubLog).find(KESTRIN_HOME_PAGE))
          << "the link opened nothing";
      ASSERT_EQ(0u, Probe(kAboutTitle, L"click", L"&Close").exitCode);
      break;
    case kConfig:
      ASSERT_EQ(0u, Probe(L"Kestrin", L"click", L"OK").exitCode);
      break;
    default:
      break;
  }
}

void CheckTheRouteDidItsJob(const RouteCase& c, const HostLayout& layout) {
  switch (c.route) {
    case kPanel:
      EXPECT_EQ(ToHex(PanelBytes()), ToHex(ReadFileBytes(layout.responsePath())));
      break;
    case kStop:
      EXPECT_EQ(1u, layout.Log("close").size());
      break;
    case kRestart:
      EXPECT_EQ(2u, layout.Log("start", 2, 10000).size()) << "no new server";
      break;
    default:
      break;
  }
}

class DllsPerRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DllsPerRoute, LoadsWhatTheTableListsAndNoPlantedCopy) {
  const RouteCase& c = GetParam();
  HostLayout layout;
  const PlantedCopies copies(layout.pluginDir());
  ASSERT_TRUE(copies.ok());
  if (c.hostRuns) {
    ASSERT_TRUE(layout.StartHost(L"/1"));
  }
  const std::wstring stubLog = layout.hostDir() + L"http_stub.log";
  const ScopedEnvironment logName(L"KESTRIN_HTTP_STUB_LOG", stubLog);
  const WebHandler browser(L"\"" + ModuleFolder() + L"http_stub.exe\" \"%1\"");
  ASSERT_TRUE(browser.ok());

  DllWatch watch(layout.pluginDir() + L"Kestrin.exe", c.request);
  ASSERT_TRUE(watch.started());
  WorkTheRoute(c, stubLog);
  ASSERT_TRUE(watch.WaitForEnd(L"Kestrin.exe", c.timeoutMs)) << "Kestrin did not end";
  EXPECT_EQ(0u, watch.exitCode());
  CheckTheRouteDidItsJob(c, layout);
  const std::set<std::wstring> loaded = copies.Check(watch, L"kestrin.exe");

  std::set<std::wstring> listed, extra, missing;
  for (const DllRow& row : kDlls) {
    if (row.routes & c.route) listed.insert(row.name);
  }
  std::set_difference(loaded.begin(), loaded.end(), listed.begin(), listed.end(),
                      std::inserter(extra, extra.end()));
  std::set_difference(listed.begin(), listed.end(), loaded.begin(), loaded.end(),
                      std::inserter(missing, missing.end()));
  EXPECT_TRUE(extra.empty() && missing.empty())
      << "the table is out of date for this route: loaded now " << Names(loaded)
      << "\nnot in the table: " << Names(extra) << "\nin the table, not loaded: " << Names(missing);
}

INSTANTIATE_TEST_SUITE_P(PlantedDll, DllsPerRoute, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// winmm.dll on the stop route and the ways it can be loaded.

enum class Program {
  kKestrinStop,    // Kestrin.exe action=Stop with the host running
  kBareLoader,     // LoadLibraryW(L"winmm.dll")
  kSystemBinding,  // Kestrin's binding of timeGetTime, no search limit set first
};

struct PlantedCase {
  const char* name;
  Program program;
  bool runsThePlantedDll;
};

const PlantedCase kPlantedCases[] = {
    {"KestrinStopKeepsItOutAndClosesOnTime", Program::kKestrinStop, false},
    {"BareNameLoadRunsIt", Program::kBareLoader, true},
    // Windows XP has no SetDefaultDllDirectories: there the full system path
    // of each load is all that keeps the planted DLL out.
    {"XpFallbackFullPathAloneKeepsItOut", Program::kSystemBinding, false},
};

class PlantedWinmm : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedWinmm, RunsOnlyForALoadByBareName) {
  const PlantedCase& c = GetParam();
  HostLayout layout;
  const std::wstring folder = layout.pluginDir();
  ASSERT_TRUE(CopyFileW((ModuleFolder() + L"planted\\winmm.dll").c_str(),
                        (folder + L"winmm.dll").c_str(), FALSE));
  const std::wstring marker = folder + L"planted-loaded.txt";
  const NativeFirst overrides(L"winmm.dll");
  ASSERT_TRUE(overrides.ok());

  RunResult run;
  switch (c.program) {
    case Program::kKestrinStop:
      ASSERT_TRUE(layout.StartHost(L"/1"));
      run = layout.RunKestrin(L"action=Stop");
      break;
    case Program::kBareLoader:
    case Program::kSystemBinding: {
      const wchar_t* exe =
          c.program == Program::kBareLoader ? L"bare_loader.exe" : L"system_binding.exe";
      ASSERT_TRUE(
          CopyFileW((ModuleFolder() + L"fixtures\\" + exe).c_str(), (folder + exe).c_str(), FALSE));
      const double start = SteadyMs();
      run = WaitProcess(StartProcess(folder + exe, L""), start, 15000);
      break;
    }
  }
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode) << "loaded or bound";
  // The DLL writes its marker while it loads, so the end of the run is late enough to look.
  bool loaded = false;
  const std::string programs = ReadFileBytes(marker, &loaded);
  EXPECT_EQ(c.runsThePlantedDll, loaded) << "loaded by: " << programs;

  if (c.program == Program::kKestrinStop) {
    const std::vector<std::string> closes = layout.Log("close");
    ASSERT_EQ(1u, closes.size());
    EXPECT_EQ("Ardentel", FieldOf(closes[0], "title"));
    EXPECT_GE(TimeOf(closes[0]) - run.startMs, 3000);
    EXPECT_LT(TimeOf(closes[0]) - run.startMs, 3000 + 3000);
  }
}

INSTANTIATE_TEST_SUITE_P(PlantedDll, PlantedWinmm, ::testing::ValuesIn(kPlantedCases),
                         [](const ::testing::TestParamInfo<PlantedCase>& info) {
                           return std::string(info.param.name);
                         });

// A function that cannot be bound must read as a failed call and never be
// called: Windows XP and 7 lack SetDefaultDllDirectories at every start.
// Without winmm.dll Stop cannot read the clock, so it does not wait; it
// still writes its page and closes both of the server's windows.
TEST(MissingWinmm, StopStillWritesItsPageAndClosesTheServer) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/NT"));
  // "" loads no winmm.dll at all.
  const ScopedRegistryValue overrides(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", L"winmm",
                                      L"");
  ASSERT_TRUE(overrides.ok());
  const RunResult run = layout.RunKestrin(L"action=Stop");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  const std::string page = "Ardentel has already exited.\r\n";
  EXPECT_EQ(page, ReadFileBytes(layout.responsePath()));
  const std::vector<std::string> closes = layout.Log("close", 2, 5000);
  std::vector<std::string> titles;
  for (const std::string& close : closes) {
    titles.push_back(FieldOf(close, "title"));
    EXPECT_EQ(ToHex(page), FieldOf(close, "response")) << "the page comes first";
  }
  EXPECT_EQ((std::vector<std::string>{"Ardentel", "Ardentel - NT Service"}), titles);
}

}  // namespace

namespace {

// On Windows XP the program a server's process runs is read through
// psapi.dll, loaded by full path from the system folder: a copy beside the
// program never runs, with no search limit to help.
TEST(PlantedPsapi, XpFallbackKeepsTheCopyOut) {
  HostLayout layout;
  const std::wstring& folder = layout.pluginDir();
  ASSERT_TRUE(CopyFileW((ModuleFolder() + L"planted\\planted_marker.dll").c_str(),
                        (folder + L"psapi.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((ModuleFolder() + L"fixtures\\process_program.exe").c_str(),
                        (folder + L"process_program.exe").c_str(), FALSE));
  const NativeFirst overrides(L"psapi.dll");
  ASSERT_TRUE(overrides.ok());
  const double start = SteadyMs();
  const RunResult run =
      WaitProcess(StartProcess(folder + L"process_program.exe", L"xp"), start, 15000);
  ASSERT_TRUE(run.ended);
  // 10 + 1 + 2 + 4: every program named, so the real psapi.dll answered.
  EXPECT_EQ(17u, run.exitCode);
  bool loaded = false;
  const std::string programs = ReadFileBytes(folder + L"planted-loaded.txt", &loaded);
  EXPECT_FALSE(loaded) << "loaded by: " << programs;
}

}  // namespace
