// What the built Kestrin.exe carries besides code: its version block and the
// manifest that keeps Windows from redirecting its writes.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

std::wstring VersionString(const std::vector<char>& block, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT size = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &size) || !value)
    return L"(missing)";
  return value;
}

TEST(Resources, VersionBlockNamesKestrin100) {
  const std::wstring exe = BuildDir() + L"Kestrin.exe";
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  EXPECT_EQ(MAKELONG(0, 1), fixed->dwFileVersionMS);
  EXPECT_EQ(0u, fixed->dwFileVersionLS);
  EXPECT_EQ(MAKELONG(0, 1), fixed->dwProductVersionMS);
  EXPECT_EQ(0u, fixed->dwProductVersionLS);

  EXPECT_EQ(L"1.00", VersionString(block, L"FileVersion"));
  EXPECT_EQ(L"1.00", VersionString(block, L"ProductVersion"));
  EXPECT_EQ(L"Kestrin", VersionString(block, L"ProductName"));
  EXPECT_EQ(L"Kestrin.exe", VersionString(block, L"OriginalFilename"));
  for (const wchar_t* field : {L"CompanyName", L"LegalCopyright", L"InternalName"}) {
    EXPECT_NE(L"(missing)", VersionString(block, field)) << field;
  }
}

TEST(Resources, ManifestRunsAsInvokerDpiAwareWithCommonControls6) {
  HMODULE exe = LoadLibraryExW((BuildDir() + L"Kestrin.exe").c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(nullptr, exe);
  HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(nullptr, found);
  const char* data = static_cast<const char*>(LockResource(LoadResource(exe, found)));
  const std::string manifest(data, SizeofResource(exe, found));
  FreeLibrary(exe);
  for (const char* must :
       {"level=\"asInvoker\"", "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
        ">true</dpiAware>", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {
    EXPECT_NE(std::string::npos, manifest.find(must)) << must;
  }
}

}  // namespace
