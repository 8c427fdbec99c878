// A disk that fills up while Kestrin writes its response file: the file
// opens, the write fails. The page is lost whatever Kestrin does, but the run
// must end as it does after a failed open. Stop and Restart write through the
// same code before they wait and close.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Wine gives no attributes for a device file, but lists it in its folder.
bool WaitForFile(const std::wstring& path, bool present) {
  return WaitUntil(
      [&] {
        WIN32_FIND_DATAW found;
        return static_cast<bool>(UniqueFindHandle(FindFirstFileW(path.c_str(), &found))) == present;
      },
      5000);
}

// The file at path as a link to /dev/full, where every write fails with "no
// space left on device". Reading it never ends, so nothing here reads it.
class FullDiskFile {
public:
  explicit FullDiskFile(const std::wstring& path) : path_(path), unixPath_(WineUnixPath(path)) {
    if (unixPath_.empty()) return;
    RunUnix(L"\\bin\\ln", L"-s /dev/full \"" + FromUtf8(unixPath_) + L"\"");
    ok_ = WaitForFile(path_, true);
  }
  ~FullDiskFile() {
    if (unixPath_.empty()) return;
    RunUnix(L"\\bin\\rm", L"-f \"" + FromUtf8(unixPath_) + L"\"");
    WaitForFile(path_, false);
  }
  FullDiskFile(const FullDiskFile&) = delete;
  FullDiskFile& operator=(const FullDiskFile&) = delete;
  bool ok() const { return ok_; }

private:
  std::wstring path_;
  std::string unixPath_;
  bool ok_ = false;
};

TEST(DiskFull, PanelRouteEndsAtOnceWhenTheWriteFails) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/1"));
  const FullDiskFile full(layout.responsePath());
  ASSERT_TRUE(full.ok()) << "no link to /dev/full";
  const RunResult run = layout.RunKestrin(L"", 5000);
  ASSERT_TRUE(run.ended) << "still writing after 5 s";
  EXPECT_EQ(0u, run.exitCode);
}

}  // namespace
