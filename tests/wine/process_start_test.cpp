// What a program started through the helper library inherits: the handles it
// is handed and, where Windows offers a handle list, nothing else this
// process holds, such as what its own starter gave it. On Windows XP, which
// has no handle list, it still gets the handles it is handed.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

struct InheritanceCase {
  const char* name;
  const wchar_t* arguments;
  DWORD reported;  // 10 + 1 for the handle handed over + 2 for the other one
};

class InheritedHandles : public ::testing::TestWithParam<InheritanceCase> {};

TEST_P(InheritedHandles, ReachTheProgram) {
  const double start = SteadyMs();
  const RunResult run = WaitProcess(
      StartProcess(ModuleFolder() + L"fixtures\\handle_inheritance.exe", GetParam().arguments),
      start, 15000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(GetParam().reported, run.exitCode);
}

INSTANTIATE_TEST_SUITE_P(ProcessStart, InheritedHandles,
                         ::testing::Values(InheritanceCase{"OnlyTheListedOnes", L"", 11},
                                           InheritanceCase{"XpFallbackWithoutAHandleList", L"xp",
                                                           13}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
