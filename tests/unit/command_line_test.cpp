#include "text/command_line.h"

#include <gtest/gtest.h>

namespace {

struct ArgumentCase {
  const wchar_t* commandLine;
  const wchar_t* argumentText;
};

class ArgumentTextTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTextTest, TakesWhatFollowsTheProgramNameAndOneBlank) {
  EXPECT_EQ(GetParam().argumentText, ArgumentText(GetParam().commandLine));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ArgumentTextTest,
    ::testing::Values(ArgumentCase{L"\"C:\\Program Files\\S\\Kestrin.exe\" action=Stop",
                                   L"action=Stop"},
                      ArgumentCase{L"C:\\S\\Kestrin.exe action=Stop", L"action=Stop"},
                      // Only the separating blank goes; the request keeps its own blanks.
                      ArgumentCase{L"\"C:\\S\\Kestrin.exe\"  action=Stop ", L" action=Stop "},
                      ArgumentCase{L"Kestrin.exe\taction=Stop", L"action=Stop"},
                      ArgumentCase{L"\"C:\\S\\Kestrin.exe\"action=Stop", L"action=Stop"},
                      ArgumentCase{L"\"C:\\S\\Kestrin.exe\"", L""},
                      ArgumentCase{L"\"C:\\S\\Kestrin.exe\" ", L""},
                      ArgumentCase{L"Kestrin.exe", L""}, ArgumentCase{L"", L""},
                      // An unclosed quote swallows the rest as the program's name.
                      ArgumentCase{L"\"C:\\S\\Kestrin.exe action=Stop", L""},
                      ArgumentCase{L"K.exe \"a b\" \\\"c", L"\"a b\" \\\"c"}));

TEST(QuotedCommandLine, QuotesThePathAndKeepsTheArgumentsAsTheyAre) {
  EXPECT_EQ(L"\"C:\\Program Files\\Srv\\plugins\\k\\..\\..\\Ardentel.exe\" /NT",
            QuotedCommandLine(L"C:\\Program Files\\Srv\\plugins\\k\\..\\..\\Ardentel.exe", L"/NT"));
}

TEST(QuotedCommandLine, ArgumentTextOfTheResultIsTheArguments) {
  for (const wchar_t* args : {L"/1", L"/NT", L"", L" lead", L"a \"b\""}) {
    EXPECT_EQ(args, ArgumentText(QuotedCommandLine(L"C:\\a b\\Ardentel.exe", args)));
  }
}

}  // namespace
