// The About window at the screen's DPI: its frame, its controls laid out in
// twips, their fonts and colours, and a screenshot. scripts/test runs these
// at 96 DPI and again at 144 DPI, with KESTRIN_EXPECT_DPI telling which.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "about_probe.h"
#include "resources/maker.h"
#include "support/files.h"
#include "support/module.h"
#include "support/text.h"

namespace {

// Width and height of text in a font of the given face and size at a DPI.
SIZE TextSize(const std::wstring& text, const wchar_t* face, int hundredthsOfPoint, bool underline,
              int dpi) {
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(hundredthsOfPoint, dpi, 7200);
  lf.lfWeight = FW_NORMAL;
  lf.lfUnderline = underline;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::wstring_view(face).copy(lf.lfFaceName, LF_FACESIZE - 1);  // zeros behind it
  const GdiObject<HFONT> font(CreateFontIndirectW(&lf));
  const MemoryDc dc(nullptr);
  const SelectedObject selected(dc.get(), font.get());
  SIZE size{};
  GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

int Twips(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

struct ControlDesign {
  const char* kind;
  std::wstring text;
  int left, top, width, height;  // twips; labels take their size from the text
  const wchar_t* face;           // a label's font
  int hundredthsOfPoint;
  bool underline;
};

const ControlDesign kControls[] = {
    {"Static", L"Kestrin 1.0 for Ardentel", 270, 150, 0, 0, L"Tahoma", 900, false},
    {"Static", L"" KESTRIN_LEGAL_LINE1, 270, 450, 0, 0, L"Tahoma", 900, false},
    {"Static", L"" KESTRIN_LEGAL_LINE2, 270, 750, 0, 0, L"Tahoma", 900, false},
    {"Static", L"" KESTRIN_HOME_PAGE, 270, 1035, 0, 0, L"MS Sans Serif", 975, true},
    {"Button", L"&Close", 1860, 1485, 1065, 375, nullptr, 0, false},
};

TEST(AboutWindowAtScreenDpi, FollowsTheTwipsLayout) {
  HostLayout layout;  // no host running: the host-absent route
  PluginRun run(layout, L"");
  const ProbeResult probe = Probe(kAboutTitle, L"report");
  ASSERT_EQ(0u, probe.exitCode);
  const Record window = probe.Window();
  EXPECT_EQ(run.pid(), window.Number("pid"));
  const int dpiX = window.Number("dpix"), dpiY = window.Number("dpiy");
  if (const char* expected = std::getenv("KESTRIN_EXPECT_DPI")) {
    ASSERT_EQ(std::atoi(expected), dpiX) << "the DPI setting did not take";
  }
  EXPECT_EQ(ToUtf8(kAboutTitle), window.Text("title"));

  const unsigned long style = std::strtoul(window.Text("style").c_str(), nullptr, 16);
  EXPECT_EQ(static_cast<unsigned long>(WS_CAPTION), style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD));
  EXPECT_EQ("owner", window.Text("captionicon")) << "the title bar shows Kestrin.exe's own icon";

  EXPECT_EQ(Twips(4785, dpiX), window.Number("clientwidth"));
  EXPECT_EQ(Twips(2040, dpiY), window.Number("clientheight"));
  EXPECT_NEAR(window.Number("screenwidth") / 2.0,
              window.Number("left") + window.Number("width") / 2.0, 1.0);
  EXPECT_NEAR(window.Number("screenheight") / 2.0,
              window.Number("top") + window.Number("height") / 2.0, 1.0);

  ASSERT_EQ(std::size(kControls), probe.All("child").size());
  for (const ControlDesign& design : kControls) {
    SCOPED_TRACE(ToUtf8(design.text));
    const Record child = probe.Child(ToUtf8(design.text));
    ASSERT_EQ(design.kind, child.Text("class"));
    EXPECT_EQ(Twips(design.left, dpiX), child.Number("left"));
    EXPECT_EQ(Twips(design.top, dpiY), child.Number("top"));
    const bool label = design.face != nullptr;
    if (label) {
      const SIZE text =
          TextSize(design.text, design.face, design.hundredthsOfPoint, design.underline, dpiY);
      // Where the bitmap font "MS Sans Serif" has no size for the DPI, its
      // TrueType twin stands in.
      const SIZE twin = TextSize(design.text, L"Microsoft Sans Serif", design.hundredthsOfPoint,
                                 design.underline, dpiY);
      const bool link = std::wstring(design.face) == L"MS Sans Serif";
      const auto size = std::make_pair(child.Number("width"), child.Number("height"));
      EXPECT_TRUE(size == std::make_pair(text.cx, text.cy) ||
                  (link && size == std::make_pair(twin.cx, twin.cy)))
          << "sized " << size.first << " x " << size.second << ", text " << text.cx << " x "
          << text.cy;
    } else {
      EXPECT_EQ(Twips(design.left + design.width, dpiX) - Twips(design.left, dpiX),
                child.Number("width"));
      EXPECT_EQ(Twips(design.top + design.height, dpiY) - Twips(design.top, dpiY),
                child.Number("height"));
      const unsigned long buttonStyle = std::strtoul(child.Text("style").c_str(), nullptr, 16);
      EXPECT_EQ(static_cast<unsigned long>(BS_PUSHBUTTON), buttonStyle & BS_TYPEMASK)
          << "not a default button";
    }
    EXPECT_EQ(label ? "0" : "1", child.Text("tabstop")) << "only CmdClose takes the focus";
    if (label) {
      // Opaque or not, every label shows the form's own paper behind its text.
      EXPECT_EQ(window.Text("paper"), child.Text("paper"));
      const std::string ink = child.Text("ink");
      if (std::wstring(design.face) == L"MS Sans Serif") {
        EXPECT_EQ("0000ff", ink) << "the link is pure blue";
      } else {
        // Black, softened at the edges: whatever its commonest shade, a grey.
        EXPECT_TRUE(ink.size() == 6 && ink.substr(0, 2) == ink.substr(2, 2) &&
                    ink.substr(2, 2) == ink.substr(4, 2))
            << ink;
      }
    }
  }
}

// A PNG of the window in build/test-results for a person to look at.
TEST(AboutWindowAtScreenDpi, SavesAScreenshot) {
  const std::wstring import = L"Z:\\usr\\bin\\import";
  if (WineUnixPath(L"C:\\").empty() || !IsFile(import))
    GTEST_SKIP() << "needs Wine and ImageMagick's import";

  HostLayout layout;
  PluginRun run(layout, L"");
  const ProbeResult probe = Probe(kAboutTitle, L"report");
  ASSERT_EQ(0u, probe.exitCode);
  const Record window = probe.Window();
  const std::wstring folder = ModuleFolder() + L"..\\test-results\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring png = folder + L"about-" + std::to_wstring(window.Number("dpix")) + L"dpi.png";
  DeleteFileW(png.c_str());
  const std::wstring target = FromUtf8(WineUnixPath(png));
  ASSERT_FALSE(target.empty());

  const int margin = 8;
  const long left = std::max(0L, window.Number("left") - margin);
  const long top = std::max(0L, window.Number("top") - margin);
  const std::wstring crop = std::to_wstring(window.Number("width") + 2 * margin) + L"x" +
                            std::to_wstring(window.Number("height") + 2 * margin) + L"+" +
                            std::to_wstring(left) + L"+" + std::to_wstring(top);
  // Wine starts import as a Unix process and hands back no handle to wait on
  // (CreateProcess may even report failure), so wait for the finished file
  // instead: a PNG ends with its IEND chunk.
  StartProcess(import, L"-window root -crop " + crop + L" +repage \"" + target + L"\"");
  const std::string end("IEND\xae\x42\x60\x82", 8);
  std::string bytes;
  for (int i = 0; i < 200; ++i) {
    bytes = ReadFileBytes(png);
    if (bytes.size() > end.size() && bytes.compare(bytes.size() - end.size(), end.size(), end) == 0)
      break;
    Sleep(100);
  }
  EXPECT_EQ(0u, bytes.find("\x89PNG")) << ToUtf8(png);
}

}  // namespace
