#include "text/digits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Digits, AreDecimalWithZerosInFrontUpToTheWidth) {
  struct Case {
    std::uint32_t value;
    int width;
    const char* text;
  };
  const Case cases[] = {{0, 1, "0"},          {7, 3, "007"}, {123, 2, "123"},
                        {2026, 4, "2026"},    {0, 2, "00"},  {4294967295u, 1, "4294967295"},
                        {5, 12, "0000000005"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string narrow = "x";
    AppendDigits(narrow, c.value, c.width);
    EXPECT_EQ(std::string("x") + c.text, narrow);
    std::wstring wide;
    AppendDigits(wide, c.value, c.width);
    EXPECT_EQ(std::wstring(c.text, c.text + std::char_traits<char>::length(c.text)), wide);
  }
}

}  // namespace
