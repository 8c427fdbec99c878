#include "text/hand_over.h"

#include <gtest/gtest.h>

namespace {

HandOver Made(const wchar_t* hostSwitch, std::uint32_t event, std::uint32_t request,
              std::initializer_list<std::uint32_t> servers) {
  HandOver h;
  h.hostSwitch = hostSwitch;
  h.closesSent = event;
  h.request = request;
  for (const std::uint32_t server : servers) h.servers[h.serverCount++] = server;
  return h;
}

TEST(HandOver, WhatAStopOrARestartWritesTheWaiterReadsBack) {
  for (const HandOver& h :
       {Made(L"/NT", 4, 8, {12}), Made(L"/1", 4, 8, {12, 16}), Made(L"", 4, 8, {12}),
        Made(L"/1", 2147483644u, 2147483640u, {2147483636u, 4})}) {
    const std::wstring text = FormatHandOver(h);
    SCOPED_TRACE(testing::Message() << text.size() << " characters");
    EXPECT_EQ(h, ParseHandOver(text).handOver);
  }
  EXPECT_EQ(L"/NT 4 8 12 16", FormatHandOver(Made(L"/NT", 4, 8, {12, 16})));
  EXPECT_EQ(L"- 4 8 12", FormatHandOver(Made(L"", 4, 8, {12})));
}

struct BrokenCase {
  const char* name;
  std::wstring text;
  const char* why;  // as the trace says it
};

class BrokenHandOver : public ::testing::TestWithParam<BrokenCase> {};

// Each hands over nothing, so no waiter waits, ends or starts anything.
TEST_P(BrokenHandOver, HandsOverNothingAndSaysWhy) {
  const HandOverRead read = ParseHandOver(GetParam().text);
  EXPECT_EQ(std::nullopt, read.handOver);
  EXPECT_STREQ(GetParam().why, read.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenHandOver,
    ::testing::Values(
        BrokenCase{"Empty", L"", "empty"}, BrokenCase{"SwitchAlone", L"/1", "too-few-handles"},
        BrokenCase{"SwitchAndBlank", L"/1 ", "not-a-number"},
        BrokenCase{"TwoNumbers", L"/1 4 8", "too-few-handles"},
        BrokenCase{"FiveNumbers", L"/1 4 8 12 16 20", "too-many-handles"},
        BrokenCase{"NotANumber", L"/1 4 8 x", "not-a-number"},
        BrokenCase{"ANumberWithLetters", L"/1 4 8 12x", "not-a-number"},
        BrokenCase{"TrailingBlank", L"/1 4 8 12 ", "not-a-number"},
        BrokenCase{"TwoBlanks", L"/1  4 8 12", "not-a-number"},
        BrokenCase{"Sign", L"/1 -4 8 12", "not-a-number"},
        BrokenCase{"Dash", L"/1 -", "not-a-number"},
        BrokenCase{"Tab", L"/1\t4 8 12", "unknown-switch"},
        BrokenCase{"UnknownSwitch", L"/X 4 8 12", "unknown-switch"},
        BrokenCase{"SwitchInAnotherCase", L"/nt 4 8 12", "unknown-switch"},
        BrokenCase{"NoSwitch", L"4 8 12", "unknown-switch"},
        // Well formed, but numbers that no handle of the waiter has.
        BrokenCase{"Zero", L"/1 0 8 12", "not-a-handle"},
        BrokenCase{"Past32Bits", L"/1 4294967296 8 12", "not-a-handle"},
        BrokenCase{"FarPast32Bits", L"/1 99999999999999999999999 8 12", "not-a-handle"},
        BrokenCase{"NotAMultipleOf4", L"/1 4 8 13", "not-a-handle"},
        // Windows's pseudo handles: a wait on the current process or thread
        // would never end, and closing one closes nothing.
        BrokenCase{"CurrentProcess", L"/1 4 8 4294967295", "pseudo-handle"},
        BrokenCase{"CurrentThreadAsTheEvent", L"/1 4294967294 8 12", "pseudo-handle"},
        BrokenCase{"CurrentProcessToken", L"/1 4 4294967292 12", "pseudo-handle"},
        BrokenCase{"TopBitSet", L"/1 4 8 2147483648", "pseudo-handle"},
        BrokenCase{"OneHandleTwice", L"/1 4 8 8", "handle-twice"},
        BrokenCase{"OneServerTwice", L"/NT 4 8 12 12", "handle-twice"},
        // Whole but for its length: 128 characters.
        BrokenCase{"TooLong", L"/1 " + std::wstring(119, L'0') + L"4 8 12", "too-long"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandOver, AtTheLengthBoundItIsStillTaken) {
  const std::wstring text = L"/1 " + std::wstring(118, L'0') + L"4 8 12";
  ASSERT_EQ(127u, text.size());
  EXPECT_EQ(Made(L"/1", 4, 8, {12}), ParseHandOver(text).handOver);
}

}  // namespace
