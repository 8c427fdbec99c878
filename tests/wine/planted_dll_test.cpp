// A winmm.dll planted beside Kestrin.exe in the plugin folder, which the
// server's account can write to, must never run. The planted DLL leaves a
// marker file when any process loads it; one program that loads it by bare
// name shows that it can. And a winmm.dll that cannot be loaded at all
// leaves Stop working.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Sets Wine's override for winmm.dll for the programs started meanwhile:
// "native,builtin" takes a native winmm.dll first, as Windows takes any DLL
// that is not a known system DLL from the program's folder when it is loaded
// by bare name (Wine itself prefers its built-in one); "" loads none at all.
// Wine reads WINEDLLOVERRIDES only from the Unix environment a process was
// started with, so the override goes into the registry, which every process
// reads as it starts, and the old value comes back at the end.
class WinmmOverride {
public:
  explicit WinmmOverride(const std::wstring& value) {
    wchar_t old[256];
    DWORD size = sizeof old;
    had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"winmm", RRF_RT_REG_SZ, nullptr, old, &size) ==
           ERROR_SUCCESS;
    if (had_) old_ = old;
    ok_ = Set(value);
  }
  ~WinmmOverride() {
    if (had_) {
      Set(old_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"winmm");
    }
  }
  WinmmOverride(const WinmmOverride&) = delete;
  WinmmOverride& operator=(const WinmmOverride&) = delete;
  bool ok() const { return ok_; }

private:
  static constexpr wchar_t kKey[] = L"Software\\Wine\\DllOverrides";
  static bool Set(const std::wstring& value) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"winmm", REG_SZ, value.c_str(),
                           static_cast<DWORD>(value.size() + 1) * DWORD{sizeof(wchar_t)}) ==
           ERROR_SUCCESS;
  }
  bool had_ = false;
  bool ok_ = false;
  std::wstring old_;
};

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
  const std::wstring marker = folder + L"winmm-loaded.txt";
  const WinmmOverride overrides(L"native,builtin");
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
  const WinmmOverride overrides(L"");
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
