#include "host_control/wait.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace {

struct WaitCase {
  const char* name;
  float seconds;
  std::uint32_t startClock;
  std::uint32_t step;
  std::uint32_t expectedMs;  // between the first reading and the one that ends the wait
};

class WaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitTest, EndsAtTheFirstReadingStrictlyPastTheTime) {
  const WaitCase& c = GetParam();
  FakePlatform os;
  os.clock = c.startClock;
  os.clockStep = c.step;
  WaitSeconds(os, c.seconds);
  // A wait that never ends would end here only because the clock stopped.
  ASSERT_FALSE(os.clockOverrun) << "still waiting after " << os.readings << " readings, "
                                << (os.clock - c.startClock) << " ms";
  const std::uint32_t waited = (os.clock - c.step) - c.startClock;
  EXPECT_EQ(c.expectedMs, waited);
  // One pump between readings, none before the first check.
  EXPECT_EQ(os.readings - 2, os.pumps);
}

INSTANTIATE_TEST_SUITE_P(
    Counter, WaitTest,
    ::testing::Values(WaitCase{"ThreeSeconds", 3.0f, 1000, 1, 3001},
                      WaitCase{"FiveSeconds", 5.0f, 1000, 1, 5001},
                      WaitCase{"ExactlyThreeIsNotEnough", 3.0f, 0, 1000, 4000},
                      WaitCase{"Zero", 0.0f, 500, 1, 1},
                      WaitCase{"WrapsAt2To32", 3.0f, 0xFFFFFFFFu - 1000, 1, 3001},
                      WaitCase{"Passes2To31", 5.0f, 0x7FFFFFFFu - 2000, 1, 5001},
                      WaitCase{"StartsAt2To31", 3.0f, 0x80000000u, 1, 3001},
                      WaitCase{"CoarseCounter", 3.0f, 0xFFFFFFF0u, 16, 3008}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Wait, NegativeReturnsAtTheFirstCheckWithoutPumping) {
  FakePlatform os;
  WaitSeconds(os, -1.0f);
  EXPECT_EQ(2, os.readings);
  EXPECT_EQ(0, os.pumps);
}

TEST(Wait, UnboundCounterEndsTheWaitAtOnce) {
  FakePlatform os;
  os.clockBound = false;
  WaitSeconds(os, 3.0f);
  EXPECT_EQ(0, os.pumps);
}

TEST(ElapsedSeconds, IsTheUnsignedDifferenceInSinglePrecision) {
  EXPECT_FLOAT_EQ(3.001f, ElapsedSeconds(0xFFFFFFFFu, 3000));
  EXPECT_FLOAT_EQ(0.002f, ElapsedSeconds(0x7FFFFFFFu, 0x80000001u));
  EXPECT_EQ(3.0f, ElapsedSeconds(10, 3010));
  EXPECT_GT(ElapsedSeconds(10, 3011), 3.0f);
  EXPECT_FLOAT_EQ(4294967.295f, ElapsedSeconds(1, 0));
}

}  // namespace
