#include "text/hand_over.h"

#include <gtest/gtest.h>

namespace {

HandOver Made(const wchar_t* hostSwitch, std::uint32_t event, std::uint32_t request,
              std::initializer_list<ServerHandles> servers) {
  HandOver h;
  h.hostSwitch = hostSwitch;
  h.closesSent = event;
  h.request = request;
  for (const ServerHandles& server : servers) h.servers[h.serverCount++] = server;
  return h;
}

TEST(HandOver, WhatAStopOrARestartWritesTheWaiterReadsBack) {
  for (const HandOver& h :
       {Made(L"/NT", 4, 8, {{12, 20}}), Made(L"/1", 4, 8, {{12, 20}, {16, 24}}),
        Made(L"", 4, 8, {{12, 20}}),
        Made(L"/1", 2147483644u, 2147483640u, {{2147483636u, 2000000000u}, {4, 12}})}) {
    const std::wstring text = FormatHandOver(h);
    SCOPED_TRACE(testing::Message() << text.size() << " characters");
    EXPECT_EQ(h, ParseHandOver(text).handOver);
  }
  EXPECT_EQ(L"/NT 4 8 12 20 16 24", FormatHandOver(Made(L"/NT", 4, 8, {{12, 20}, {16, 24}})));
  EXPECT_EQ(L"- 4 8 12 20", FormatHandOver(Made(L"", 4, 8, {{12, 20}})));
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
        // A process of the old server without its mark.
        BrokenCase{"ThreeNumbers", L"/1 4 8 12", "too-few-handles"},
        BrokenCase{"FiveNumbers", L"/1 4 8 12 20 16", "too-few-handles"},
        BrokenCase{"SevenNumbers", L"/1 4 8 12 20 16 24 28", "too-many-handles"},
        BrokenCase{"NotANumber", L"/1 4 8 x 20", "not-a-number"},
        BrokenCase{"ANumberWithLetters", L"/1 4 8 12x 20", "not-a-number"},
        BrokenCase{"TrailingBlank", L"/1 4 8 12 20 ", "not-a-number"},
        BrokenCase{"TwoBlanks", L"/1  4 8 12 20", "not-a-number"},
        BrokenCase{"Sign", L"/1 -4 8 12 20", "not-a-number"},
        BrokenCase{"Dash", L"/1 -", "not-a-number"},
        // Never written so: the text is FormatHandOver's, digit for digit.
        BrokenCase{"LeadingZero", L"/1 4 08 12 20", "not-a-number"},
        BrokenCase{"LeadingZeroOfTheLast", L"/1 4 8 12 020", "not-a-number"},
        BrokenCase{"Tab", L"/1\t4 8 12 20", "unknown-switch"},
        BrokenCase{"UnknownSwitch", L"/X 4 8 12 20", "unknown-switch"},
        BrokenCase{"SwitchInAnotherCase", L"/nt 4 8 12 20", "unknown-switch"},
        BrokenCase{"NoSwitch", L"4 8 12 20", "unknown-switch"},
        // Well formed, but numbers that no handle of the waiter has.
        BrokenCase{"Zero", L"/1 0 8 12 20", "not-a-handle"},
        BrokenCase{"Past32Bits", L"/1 4294967296 8 12 20", "not-a-handle"},
        BrokenCase{"FarPast32Bits", L"/1 99999999999999999999999 8 12 20", "not-a-handle"},
        BrokenCase{"NotAMultipleOf4", L"/1 4 8 13 20", "not-a-handle"},
        // Windows's pseudo handles: a wait on the current process or thread
        // would never end, and closing one closes nothing.
        BrokenCase{"CurrentProcess", L"/1 4 8 4294967295 20", "pseudo-handle"},
        BrokenCase{"CurrentThreadAsTheEvent", L"/1 4294967294 8 12 20", "pseudo-handle"},
        BrokenCase{"CurrentProcessToken", L"/1 4 4294967292 12 20", "pseudo-handle"},
        BrokenCase{"TopBitSet", L"/1 4 8 2147483648 20", "pseudo-handle"},
        BrokenCase{"OneHandleTwice", L"/1 4 8 8 20", "handle-twice"},
        BrokenCase{"AProcessAsItsOwnMark", L"/NT 4 8 12 12", "handle-twice"},
        // 512 characters.
        BrokenCase{"TooLong", L"/1 4 8 12 " + std::wstring(502, L'1'), "too-long"},
        BrokenCase{"NoServiceName", L"/1 4 8 12 16 :", "not-a-service-name"},
        BrokenCase{"AServiceNameWithABackslash", L"/1 4 8 12 16 :A\\B", "not-a-service-name"},
        BrokenCase{"AServiceNameTooLong", L"/1 4 8 12 16 :" + std::wstring(257, L'a'),
                   "not-a-service-name"},
        BrokenCase{"AServiceNameBeforeTheHandles", L"/1 :A 4 8 12 16", "too-few-handles"}),
    [](const auto& info) { return std::string(info.param.name); });

// 511 characters are read, and refused only for what they hold.
TEST(HandOver, AtTheLengthBoundItIsStillRead) {
  const std::wstring text = L"/1 4 8 12 " + std::wstring(501, L'1');
  ASSERT_EQ(511u, text.size());
  EXPECT_STREQ("not-a-handle", ParseHandOver(text).refused);
}

// The service a server runs as comes last, whole, blanks and all.
TEST(HandOver, CarriesTheServiceByName) {
  HandOver h = Made(L"", 4, 8, {{12, 16}});
  const std::wstring names[] = {L"Ardentel", L"Ardentel File Server", L"a:b",
                                std::wstring(256, L's')};
  for (const std::wstring& name : names) {
    h.service = name;
    const std::wstring text = FormatHandOver(h);
    EXPECT_EQ(h, ParseHandOver(text).handOver) << text.size() << " characters";
  }
  EXPECT_EQ(L"/NT 4 8 12 16 :Ardentel Server", FormatHandOver([] {
              HandOver named = Made(L"/NT", 4, 8, {{12, 16}});
              named.service = L"Ardentel Server";
              return named;
            }()));
}

}  // namespace
