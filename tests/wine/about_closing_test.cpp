// Every way a person closes the About window ends the process at once; the
// keys that are no way of closing leave it open.
#include <gtest/gtest.h>

#include "about_probe.h"

namespace {

struct WayOfClosing {
  const char* name;
  const wchar_t* action;
  const wchar_t* argument;
};

const WayOfClosing kWaysOfClosing[] = {
    {"CloseButton", L"click", L"&Close"},
    {"CloseButtonByMouse", L"mouse", L"&Close"},
    {"AltC", L"keys", L"alt+c"},
    {"EnterOnTheFocusedButton", L"keys", L"enter"},
    {"SpaceOnTheFocusedButton", L"keys", L"space"},
    {"TitleBarCloseBox", L"closebox", L""},
    {"SystemMenu", L"keys", L"alt+space c"},
    {"AltF4", L"keys", L"alt+f4"},
};

class AboutClosing : public ::testing::TestWithParam<WayOfClosing> {};

TEST_P(AboutClosing, EndsTheProcessAtOnce) {
  HostLayout layout;
  PluginRun run(layout, L"/About");
  const ProbeResult probe = Probe(kAboutTitle, GetParam().action, GetParam().argument);
  ASSERT_EQ(0u, probe.exitCode);
  EXPECT_TRUE(run.EndsCleanlyWithin(2000));
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutClosing, ::testing::ValuesIn(kWaysOfClosing),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AboutKeyboard, EscapeIsNoCancelAndTabStaysOnTheCloseButton) {
  HostLayout layout;
  PluginRun run(layout, L"");
  ASSERT_EQ(0u, Probe(kAboutTitle, L"keys", L"esc").exitCode);
  Sleep(700);
  EXPECT_TRUE(run.Running());
  // Tab finds no other control to move to, so Space still presses Close.
  ASSERT_EQ(0u, Probe(kAboutTitle, L"keys", L"tab tab space").exitCode);
  EXPECT_TRUE(run.EndsCleanlyWithin(2000));
}

}  // namespace
