// A disk that is full while Kestrin writes its response file: files open,
// writes fail. The run must end as it does after a failed open, leave no file
// of its own behind, and never leave a part of a page. Stop and Restart write
// through the same code before they wait and close.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

constexpr ULONGLONG kDiskBytes = 1 << 20;

ULONGLONG DiskSize(const std::wstring& folder) {
  ULARGE_INTEGER total{};
  return GetDiskFreeSpaceExW(folder.c_str(), nullptr, &total, nullptr) ? total.QuadPart : 0;
}

// A file system of 1 MiB of its own at folder (a Linux tmpfs), for as long as
// it lives; it hides what the folder held.
class SmallDisk {
public:
  explicit SmallDisk(const std::wstring& folder) : folder_(folder) {
    const std::string unixPath = WineUnixPath(folder);
    if (unixPath.empty()) return;
    quoted_ = L"\"" + FromUtf8(unixPath) + L"\"";
    RunUnix(L"\\bin\\mount",
            L"-t tmpfs -o size=" + std::to_wstring(kDiskBytes) + L" kestrin " + quoted_);
    ok_ = WaitUntil([&] { return DiskSize(folder_) == kDiskBytes; }, 5000);
  }
  ~SmallDisk() {
    if (quoted_.empty()) return;
    RunUnix(L"\\bin\\umount", L"-l " + quoted_);
    WaitUntil([&] { return DiskSize(folder_) != kDiskBytes; }, 5000);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool ok() const { return ok_; }

private:
  std::wstring folder_, quoted_;
  bool ok_ = false;
};

// Writes a file until the disk takes no more.
void Fill(const std::wstring& path) {
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::string block(512, 'f');
  DWORD written = 0;
  while (file &&
         WriteFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
         written == block.size()) {
  }
}

TEST(DiskFull, PanelRouteEndsAtOnceAndLeavesNoFileOfItsOwn) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/1"));
  const SmallDisk disk(layout.pluginDir());
  ASSERT_TRUE(disk.ok()) << "no small disk could be mounted";
  ASSERT_TRUE(CopyFileW((ModuleFolder() + L"Kestrin.exe").c_str(),
                        (layout.pluginDir() + L"Kestrin.exe").c_str(), FALSE));
  const std::string oldPage = "old page\r\n";
  ASSERT_TRUE(WriteFileBytes(layout.responsePath(), oldPage));
  Fill(layout.pluginDir() + L"filler");
  ASSERT_FALSE(WriteFileBytes(layout.pluginDir() + L"probe", "x")) << "the disk is not full";
  DeleteFileW((layout.pluginDir() + L"probe").c_str());

  const RunResult run = layout.RunKestrin(L"", 5000);
  ASSERT_TRUE(run.ended) << "still writing after 5 s";
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_EQ((std::vector<std::wstring>{L"Kestrin.exe", L"filler", L"include.aqx"}),
            FileNames(layout.pluginDir()));
  // Written in place once the new file could not be: the old page's room
  // holds the new one.
  const std::string page = ReadFileBytes(layout.responsePath());
  EXPECT_TRUE(page == oldPage || page == PanelBytes()) << page.size() << " bytes";
}

}  // namespace
