// How Kestrin tells its own server from another: the program a process runs,
// named as Windows names it, and one form for the many ways to write a path.
#include "win32/paths.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace {

struct ProgramCase {
  const char* name;
  const wchar_t* arguments;
};

class ProgramOfProcessTest : public ::testing::TestWithParam<ProgramCase> {};

// 10 + 1 its own program + 2 a running copy's + 4 none for a process that is not there.
TEST_P(ProgramOfProcessTest, NamesWhatAProcessRunsAndNothingForOneThatIsNot) {
  const double start = SteadyMs();
  const RunResult run = WaitProcess(
      StartProcess(ModuleFolder() + L"fixtures\\process_program.exe", GetParam().arguments), start,
      15000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(17u, run.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Processes, ProgramOfProcessTest,
                         ::testing::Values(ProgramCase{"QueryFullProcessImageName", L""},
                                           ProgramCase{"XpFallbackWithoutQueryFullProcessImageName",
                                                       L"xp"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ComparablePathTest : public ::testing::Test {
protected:
  ComparablePathTest() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"kestrin-paths-" + std::to_wstring(GetCurrentProcessId());
    exe_ = root_ + L"\\Server Folder Long\\Ardentel.exe";
    CreateDirectoryW(root_.c_str(), nullptr);
    CreateDirectoryW((root_ + L"\\Server Folder Long").c_str(), nullptr);
    CreateDirectoryW((root_ + L"\\Other").c_str(), nullptr);
    WriteFileBytes(exe_, "MZ");
  }
  ~ComparablePathTest() override { DeleteTree(root_); }

  std::wstring root_;
  std::wstring exe_;
};

TEST_F(ComparablePathTest, OneFileWrittenAnyWayHasOneForm) {
  const std::wstring form = ComparablePath(exe_);
  ASSERT_FALSE(form.empty());
  wchar_t shortName[MAX_PATH];
  const DWORD n = GetShortPathNameW(exe_.c_str(), shortName, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  ASSERT_NE(exe_, std::wstring(shortName)) << "no short name to try";
  std::wstring upper = exe_;
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  for (const std::wstring& other :
       {upper, std::wstring(shortName), L"\\\\?\\" + exe_,
        root_ + L"\\Other\\..\\Server Folder Long\\.\\Ardentel.exe",
        root_ + L"\\Server Folder Long\\plugins\\kestrin\\..\\..\\Ardentel.exe"}) {
    SCOPED_TRACE(ToUtf8(other));
    EXPECT_EQ(form, ComparablePath(other));
  }
}

// Longer than MAX_PATH in full, and not there: still made full, in one case.
TEST_F(ComparablePathTest, ALongPathThatIsNotThereIsStillMadeFull) {
  const std::wstring deep = root_ + L"\\" + std::wstring(300, L'D');
  std::wstring expected = deep + L"\\ardentel.exe";
  CharLowerBuffW(expected.data(), static_cast<DWORD>(expected.size()));
  EXPECT_EQ(expected, ComparablePath(deep + L"\\Ardentel.exe"));
  EXPECT_EQ(expected, ComparablePath(deep + L"\\x\\..\\.\\ARDENTEL.EXE"));
}

TEST_F(ComparablePathTest, AnotherFolderHasAnotherForm) {
  EXPECT_NE(ComparablePath(exe_), ComparablePath(root_ + L"\\Other\\Ardentel.exe"));
  EXPECT_NE(ComparablePath(exe_),
            ComparablePath(root_ + L"\\Server Folder Long\\plugins\\Ardentel.exe"));
}

}  // namespace
