// The suite runs in a 32-bit prefix and again in a 64-bit one, where every
// 32-bit program, Kestrin included, runs under WoW64 with syswow64 behind its
// System32. KESTRIN_EXPECT_WOW64=1 marks the second run, so that a prefix of
// the wrong kind cannot pass for the other.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

TEST(Prefix, RunsUnderWow64ExactlyWhenTheSuiteSaysSo) {
  wchar_t expect[8] = L"";
  GetEnvironmentVariableW(L"KESTRIN_EXPECT_WOW64", expect, 8);
  const bool expectWow64 = std::wstring(expect) == L"1";
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_EQ(expectWow64, wow64 != FALSE);
  wchar_t folder[MAX_PATH];
  EXPECT_EQ(expectWow64, GetSystemWow64DirectoryW(folder, MAX_PATH) != 0);
}

}  // namespace
