// Several users, or one who reloads, make the server start several Kestrins
// at once, all writing include.aqx, while the server reads the page that an
// earlier one finished. Every read must find a whole page.
#include <gtest/gtest.h>

#include <vector>

#include "harness.h"

namespace {

constexpr int kRequestsAtOnce = 8;
constexpr int kRounds = 25;

// A busy server: opens the page, reads it and closes it, about every
// millisecond, sharing read, write and delete.
struct Reader {
  std::wstring path;
  std::string page;
  volatile LONG stop = 0;
  long reads = 0;
  long missing = 0;  // the open failed
  long wrong = 0;    // opened, but not the whole page
  std::size_t firstWrongSize = 0;

  static DWORD WINAPI Loop(void* param) {
    Reader& r = *static_cast<Reader*>(param);
    while (!r.stop) {
      bool exists = false;
      const std::string bytes = ReadFileBytes(r.path, &exists);
      ++r.reads;
      if (!exists) {
        ++r.missing;
      } else if (bytes != r.page && r.wrong++ == 0) {
        r.firstWrongSize = bytes.size();
      }
      Sleep(1);
    }
    return 0;
  }
};

TEST(ConcurrentRequests, EveryReadFindsAWholePage) {
  HostLayout layout;
  ASSERT_TRUE(layout.StartHost(L"/1"));
  Reader reader{layout.responsePath(), PanelBytes()};
  ASSERT_TRUE(WriteFileBytes(reader.path, reader.page));
  const UniqueHandle thread(CreateThread(nullptr, 0, Reader::Loop, &reader, 0, nullptr));
  ASSERT_TRUE(thread);

  for (int round = 0; round < kRounds; ++round) {
    std::vector<ProcessHandles> runs;
    const double start = SteadyMs();
    for (int i = 0; i < kRequestsAtOnce; ++i) {
      runs.push_back(StartProcess(layout.pluginDir() + L"Kestrin.exe", L""));
    }
    for (const ProcessHandles& run : runs) {
      const RunResult result = WaitProcess(run, start, 15000);
      ASSERT_TRUE(result.ended) << "round " << round;
      EXPECT_EQ(0u, result.exitCode);
    }
  }
  InterlockedExchange(&reader.stop, 1);
  WaitForSingleObject(thread.get(), 5000);

  EXPECT_GT(reader.reads, 1000);
  EXPECT_EQ(0, reader.missing) << "of " << reader.reads << " reads";
  EXPECT_EQ(0, reader.wrong) << "of " << reader.reads << " reads; the first held "
                             << reader.firstWrongSize << " bytes";
  EXPECT_EQ(reader.page, ReadFileBytes(reader.path));
  EXPECT_EQ((std::vector<std::wstring>{L"Kestrin.exe", L"include.aqx"}),
            FileNames(layout.pluginDir()));
}

}  // namespace
