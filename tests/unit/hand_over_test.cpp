#include "text/hand_over.h"

#include <gtest/gtest.h>

namespace {

HandOver Made(const wchar_t* hostSwitch, std::uint32_t event, std::uint32_t restart,
              std::initializer_list<std::uint32_t> servers) {
  HandOver h;
  h.hostSwitch = hostSwitch;
  h.closesSent = event;
  h.restart = restart;
  for (const std::uint32_t server : servers) h.servers[h.serverCount++] = server;
  return h;
}

TEST(HandOver, WhatARestartWritesTheWaiterReadsBack) {
  for (const HandOver& h : {Made(L"/NT", 4, 8, {12}), Made(L"/1", 1, 2, {3, 4}),
                            Made(L"/1", 4294967295u, 4294967294u, {4294967293u, 1})}) {
    const std::wstring text = FormatHandOver(h);
    SCOPED_TRACE(testing::Message() << text.size() << " characters");
    EXPECT_EQ(h, ParseHandOver(text));
  }
  EXPECT_EQ(L"/NT 4 8 12 16", FormatHandOver(Made(L"/NT", 4, 8, {12, 16})));
}

struct BrokenCase {
  const char* name;
  std::wstring text;
};

class BrokenHandOver : public ::testing::TestWithParam<BrokenCase> {};

// Each hands over nothing, so the waiter starts nothing.
TEST_P(BrokenHandOver, HandsOverNothing) {
  EXPECT_EQ(std::nullopt, ParseHandOver(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenHandOver,
    ::testing::Values(
        BrokenCase{"Empty", L""}, BrokenCase{"SwitchAlone", L"/1"},
        BrokenCase{"SwitchAndBlank", L"/1 "}, BrokenCase{"TwoNumbers", L"/1 5 6"},
        BrokenCase{"FiveNumbers", L"/1 5 6 7 8 9"}, BrokenCase{"NotANumber", L"/1 5 6 x"},
        BrokenCase{"ANumberWithLetters", L"/1 5 6 7x"}, BrokenCase{"TrailingBlank", L"/1 5 6 7 "},
        BrokenCase{"TwoBlanks", L"/1  5 6 7"}, BrokenCase{"Sign", L"/1 -5 6 7"},
        BrokenCase{"Dash", L"/1 -"}, BrokenCase{"Tab", L"/1\t5 6 7"},
        BrokenCase{"UnknownSwitch", L"/X 5 6 7"}, BrokenCase{"SwitchInAnotherCase", L"/nt 5 6 7"},
        BrokenCase{"NoSwitch", L"5 6 7"},
        // Well formed, but numbers that no handle has.
        BrokenCase{"Zero", L"/1 0 6 7"}, BrokenCase{"Past32Bits", L"/1 4294967296 6 7"},
        BrokenCase{"FarPast32Bits", L"/1 99999999999999999999999 6 7"},
        // Whole but for its length: 128 characters.
        BrokenCase{"TooLong", L"/1 " + std::wstring(120, L'0') + L"5 6 7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandOver, AtTheLengthBoundItIsStillTaken) {
  const std::wstring text = L"/1 " + std::wstring(119, L'0') + L"5 6 7";
  ASSERT_EQ(127u, text.size());
  EXPECT_EQ(Made(L"/1", 5, 6, {7}), ParseHandOver(text));
}

}  // namespace
