#include "response/response.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_platform.h"
#include "folders/plugin_paths.h"

namespace {

class ResponseTest : public ::testing::Test {
protected:
  void SetUp() override { PluginDir = L"C:\\S\\plugins\\k\\"; }
  FakePlatform os;
  const std::wstring path = L"C:\\S\\plugins\\k\\include.aqx";
};

TEST_F(ResponseTest, WritesTheTextWithCrLfAsTheWholeFile) {
  os.files[path] = L"a much longer page from an earlier run\r\n";
  WriteResponse(os, kStopMessage);
  EXPECT_EQ(L"Ardentel has already exited.\r\n", os.files[path]);
}

TEST_F(ResponseTest, RestartMessageLinksToTheParentPage) {
  WriteResponse(os, kRestartMessage);
  EXPECT_EQ(
      L"Restarting Ardentel... Please click <a href=\"../\">here</a> in a few seconds to check if "
      L"it has already been restarted.\r\n",
      os.files[path]);
}

TEST_F(ResponseTest, PanelPageAddsTheLineEndTheResourceLacks) {
  os.panelResource = L"<table>\r\n</table>";
  WritePanelPage(os);
  EXPECT_EQ(L"<table>\r\n</table>\r\n", os.files[path]);
}

TEST_F(ResponseTest, MissingResourceLeavesTheOldFileUntouched) {
  os.files[path] = L"old";
  os.panelResource.reset();
  WritePanelPage(os);
  EXPECT_EQ(L"old", os.files[path]);
  const std::vector<std::string> expected = {"load 101"};
  EXPECT_EQ(expected, os.steps);
}

// The fragment's layout: CR LF only, no final line end, two blanks per level.
TEST(PanelSource, IsCrLfTextWithoutAFinalLineEnd) {
  std::ifstream in(PANEL_HTML, std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string html = buffer.str();
  ASSERT_FALSE(html.empty());
  EXPECT_NE("\r\n", html.substr(html.size() - 2));
  EXPECT_EQ("</table>", html.substr(html.size() - 8));
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '\n') {
      EXPECT_TRUE(i > 0 && html[i - 1] == '\r') << "bare LF at " << i;
    }
    if (html[i] == '\r') {
      EXPECT_TRUE(i + 1 < html.size() && html[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  for (const char* must :
       {"<form name=\"form1\" method=\"get\" onSubmit=\"return confirm('Exit Ardentel?')\">",
        "<form name=\"form2\" method=\"get\" onSubmit=\"return confirm('Restart Ardentel?')\">",
        "<input type=\"submit\" name=\"action\" value=\"Stop\">",
        "<input type=\"submit\" name=\"action\" value=\"Restart\">"}) {
    EXPECT_NE(std::string::npos, html.find(must)) << must;
  }
}

}  // namespace
