#include "text/path_text.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderOf, DropsTheFileNameAndKeepsOnlyARootsBackslash) {
  EXPECT_EQ(L"C:\\Srv\\plugins\\kestrin", FolderOf(L"C:\\Srv\\plugins\\kestrin\\Kestrin.exe"));
  EXPECT_EQ(L"C:\\", FolderOf(L"C:\\Kestrin.exe"));
  EXPECT_EQ(L"\\\\?\\C:\\", FolderOf(L"\\\\?\\C:\\Kestrin.exe"));
  EXPECT_EQ(L"\\\\srv\\share", FolderOf(L"\\\\srv\\share\\Kestrin.exe"));
  EXPECT_EQ(L"", FolderOf(L"Kestrin.exe"));
}

TEST(WithFinalBackslash, AddsOneOnlyWhereThereIsNone) {
  EXPECT_EQ(L"C:\\Srv\\k\\", WithFinalBackslash(L"C:\\Srv\\k"));
  EXPECT_EQ(L"C:\\Srv\\k\\", WithFinalBackslash(L"C:\\Srv\\k\\"));
  EXPECT_EQ(L"C:\\", WithFinalBackslash(L"C:\\"));
  EXPECT_EQ(L"", WithFinalBackslash(L""));
}

struct PrefixCase {
  const wchar_t* path;
  const wchar_t* without;
};

class WithoutPathPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(WithoutPathPrefixTest, NamesTheSameFileWithoutThePrefix) {
  EXPECT_EQ(GetParam().without, WithoutPathPrefix(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WithoutPathPrefixTest,
    ::testing::Values(PrefixCase{L"\\\\?\\C:\\S\\Ardentel.exe", L"C:\\S\\Ardentel.exe"},
                      PrefixCase{L"\\\\.\\C:\\S\\Ardentel.exe", L"C:\\S\\Ardentel.exe"},
                      PrefixCase{L"\\??\\C:\\S\\Ardentel.exe", L"C:\\S\\Ardentel.exe"},
                      PrefixCase{L"\\\\?\\UNC\\srv\\share\\A.exe", L"\\\\srv\\share\\A.exe"},
                      PrefixCase{L"\\\\?\\unc\\srv\\share\\A.exe", L"\\\\srv\\share\\A.exe"},
                      PrefixCase{L"C:\\S\\Ardentel.exe", L"C:\\S\\Ardentel.exe"},
                      PrefixCase{L"\\\\srv\\share\\A.exe", L"\\\\srv\\share\\A.exe"},
                      // Only a whole prefix: a folder named like one stays.
                      PrefixCase{L"\\\\?C:\\S", L"\\\\?C:\\S"}, PrefixCase{L"\\\\", L"\\\\"},
                      PrefixCase{L"", L""}));

}  // namespace
