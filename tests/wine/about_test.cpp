// The About window, the routes that show it and the "/Config" box of the real
// Kestrin.exe under Wine, looked at and worked through window_probe.exe, and
// the icon and cursor resources they use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "harness.h"
#include "resources/maker.h"
#include "resources/resource_ids.h"
#include "utf8.h"

namespace {

const wchar_t kAboutTitle[] = L"About Kestrin";
const wchar_t kHomePage[] = L"" KESTRIN_HOME_PAGE;

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// One line of the probe's or the stub's output: its kind and its fields.
struct Record {
  std::string kind;
  std::map<std::string, std::string> fields;

  std::string Text(const std::string& key) const {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  }
  long Number(const std::string& key) const {
    const std::string text = Text(key);
    return text.empty() ? -99999 : std::strtol(text.c_str(), nullptr, 0);
  }
};

std::vector<Record> ParseRecords(const std::string& bytes) {
  std::vector<Record> records;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    Record r;
    std::istringstream fields(line);
    std::getline(fields, r.kind, '\t');
    for (std::string field; std::getline(fields, field, '\t');) {
      const std::size_t eq = field.find('=');
      if (eq != std::string::npos) r.fields[field.substr(0, eq)] = field.substr(eq + 1);
    }
    records.push_back(r);
  }
  return records;
}

struct ProbeResult {
  DWORD exitCode = 99;
  std::vector<Record> records;

  std::vector<Record> All(const std::string& kind) const {
    std::vector<Record> out;
    for (const Record& r : records)
      if (r.kind == kind) out.push_back(r);
    return out;
  }
  Record Window() const {
    const std::vector<Record> w = All("window");
    return w.empty() ? Record() : w[0];
  }
  // The child control with this text; an empty record when there is none.
  Record Child(const std::string& text) const {
    for (const Record& r : All("child"))
      if (r.Text("text") == text) return r;
    return Record();
  }
};

ProbeResult Probe(const std::wstring& title, const std::wstring& action,
                  const std::wstring& argument = L"") {
  static int calls = 0;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring out = std::wstring(temp) + L"kestrin-probe-" +
                           std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(++calls) + L".txt";
  std::wstring arguments = L"\"" + out + L"\" \"" + title + L"\" " + action;
  if (!argument.empty()) arguments += L" \"" + argument + L"\"";
  const RunResult run =
      WaitProcess(StartProcess(BuildDir() + L"window_probe.exe", arguments), NowMs(), 45000);
  ProbeResult result;
  result.exitCode = run.ended ? run.exitCode : 98;
  result.records = ParseRecords(ReadFileBytes(out));
  DeleteFileW(out.c_str());
  return result;
}

// Kestrin.exe started from the plugin folder of a layout, ended when the
// test is over if it has not ended by itself.
class PluginRun {
public:
  PluginRun(const HostLayout& layout, const std::wstring& request)
      : process_(StartProcess(layout.pluginDir() + L"Kestrin.exe", request)) {}
  ~PluginRun() {
    if (!process_) return;
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
  }
  PluginRun(const PluginRun&) = delete;
  PluginRun& operator=(const PluginRun&) = delete;

  long pid() const { return process_ ? static_cast<long>(GetProcessId(process_)) : -1; }
  bool Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  // Whether it ends within timeoutMs, and then with exit code 0.
  ::testing::AssertionResult EndsCleanlyWithin(DWORD timeoutMs) const {
    if (!process_) return ::testing::AssertionFailure() << "not started";
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0)
      return ::testing::AssertionFailure() << "still running after " << timeoutMs << " ms";
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
    return ::testing::AssertionSuccess();
  }

private:
  HANDLE process_;
};

// Sets an environment variable for the programs this test starts.
class ScopedEnvironment {
public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  const wchar_t* name_;
};

// Makes command the program for http and https addresses in this prefix, and
// puts the old ones back afterwards.
class WebHandler {
public:
  explicit WebHandler(const std::wstring& command) {
    for (const wchar_t* key : kKeys) {
      wchar_t old[4096];
      DWORD size = sizeof old;
      const bool had = RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, old,
                                    &size) == ERROR_SUCCESS;
      saved_.emplace_back(had, had ? std::wstring(old) : std::wstring());
      ok_ = ok_ && Set(key, command);
    }
  }
  ~WebHandler() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) {
        Set(kKeys[i], saved_[i].second);
      } else {
        RegDeleteKeyValueW(HKEY_CLASSES_ROOT, kKeys[i], nullptr);
      }
    }
  }
  WebHandler(const WebHandler&) = delete;
  WebHandler& operator=(const WebHandler&) = delete;
  bool ok() const { return ok_; }

private:
  static constexpr const wchar_t* kKeys[] = {L"http\\shell\\open\\command",
                                             L"https\\shell\\open\\command"};
  static bool Set(const wchar_t* key, const std::wstring& value) {
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }
  std::vector<std::pair<bool, std::wstring>> saved_;
  bool ok_ = true;
};

std::wstring WithoutFinalBackslash(std::wstring folder) {
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// Width and height of text in a font of the given face and size at a DPI.
SIZE TextSize(const std::wstring& text, const wchar_t* face, int hundredthsOfPoint, bool underline,
              int dpi) {
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(hundredthsOfPoint, dpi, 7200);
  lf.lfWeight = FW_NORMAL;
  lf.lfUnderline = underline;
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  const HFONT font = CreateFontIndirectW(&lf);
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return size;
}

int Twips(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

// ---------------------------------------------------------------------------
// The window at the screen's DPI. scripts/test runs these at 96 DPI and again
// at 144 DPI, with KESTRIN_EXPECT_DPI telling which.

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
  EXPECT_EQ(Utf8(kAboutTitle), window.Text("title"));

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
    SCOPED_TRACE(Utf8(design.text));
    const Record child = probe.Child(Utf8(design.text));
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
  using UnixNameFn = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  const std::wstring import = L"Z:\\usr\\bin\\import";
  if (!unixName || GetFileAttributesW(import.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "needs Wine and ImageMagick's import";

  HostLayout layout;
  PluginRun run(layout, L"");
  const ProbeResult probe = Probe(kAboutTitle, L"report");
  ASSERT_EQ(0u, probe.exitCode);
  const Record window = probe.Window();
  const std::wstring folder = BuildDir() + L"..\\test-results\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring png = folder + L"about-" + std::to_wstring(window.Number("dpix")) + L"dpi.png";
  DeleteFileW(png.c_str());
  char* unixPng = unixName(png.c_str());
  ASSERT_NE(nullptr, unixPng);
  const std::wstring target = Wide(unixPng);
  HeapFree(GetProcessHeap(), 0, unixPng);

  const int margin = 8;
  const long left = std::max(0L, window.Number("left") - margin);
  const long top = std::max(0L, window.Number("top") - margin);
  const std::wstring crop = std::to_wstring(window.Number("width") + 2 * margin) + L"x" +
                            std::to_wstring(window.Number("height") + 2 * margin) + L"+" +
                            std::to_wstring(left) + L"+" + std::to_wstring(top);
  // Wine starts import as a Unix process and hands back no handle to wait on
  // (CreateProcess may even report failure), so wait for the finished file
  // instead: a PNG ends with its IEND chunk.
  if (HANDLE started =
          StartProcess(import, L"-window root -crop " + crop + L" +repage \"" + target + L"\""))
    CloseHandle(started);
  const std::string end("IEND\xae\x42\x60\x82", 8);
  std::string bytes;
  for (int i = 0; i < 200; ++i) {
    bytes = ReadFileBytes(png);
    if (bytes.size() > end.size() && bytes.compare(bytes.size() - end.size(), end.size(), end) == 0)
      break;
    Sleep(100);
  }
  EXPECT_EQ(0u, bytes.find("\x89PNG")) << Utf8(png);
}

// ---------------------------------------------------------------------------
// Closing.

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

// ---------------------------------------------------------------------------
// The link.

// Lines the stub has logged, waiting up to timeoutMs for the first.
std::vector<Record> StubStarts(const std::wstring& log, DWORD timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    const std::vector<Record> starts = ParseRecords(ReadFileBytes(log));
    if (!starts.empty() || NowMs() >= deadline) return starts;
    Sleep(50);
  }
}

TEST(AboutLink, MouseClickOpensTheHomePageOnceFromTheProgramFolder) {
  HostLayout layout;
  const std::wstring log = layout.hostDir() + L"http_stub.log";
  ScopedEnvironment logName(L"KESTRIN_HTTP_STUB_LOG", log);
  WebHandler handler(L"\"" + BuildDir() + L"http_stub.exe\" \"%1\"");
  ASSERT_TRUE(handler.ok()) << "no click without the stub in place of a browser";
  PluginRun run(layout, L"");

  const ProbeResult click = Probe(kAboutTitle, L"mouse", kHomePage);
  ASSERT_EQ(0u, click.exitCode);
  ASSERT_EQ(1u, StubStarts(log, 10000).size());
  Sleep(1500);  // room for a second start that must not come
  const std::vector<Record> starts = ParseRecords(ReadFileBytes(log));
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ(2, starts[0].Number("argc"));
  EXPECT_EQ(KESTRIN_HOME_PAGE, starts[0].Text("arg1"));
  EXPECT_EQ(Utf8(WithoutFinalBackslash(layout.pluginDir())), starts[0].Text("cwd"));

  EXPECT_TRUE(run.Running());
  const ProbeResult after = Probe(kAboutTitle, L"report");
  EXPECT_EQ(run.pid(), after.Window().Number("pid"));
  EXPECT_EQ(1, after.Window().Number("processwindows"));
}

TEST(AboutLink, ClickWithNoWorkingHandlerLeavesJustTheWindow) {
  HostLayout layout;
  WebHandler handler(L"\"" + layout.hostDir() + L"no-such-browser.exe\" \"%1\"");
  ASSERT_TRUE(handler.ok());
  PluginRun run(layout, L"");
  ASSERT_EQ(0u, Probe(kAboutTitle, L"mouse", kHomePage).exitCode);
  Sleep(1500);
  EXPECT_TRUE(run.Running());
  EXPECT_EQ(1, Probe(kAboutTitle, L"report").Window().Number("processwindows"))
      << "no message of any kind";
}

TEST(AboutLink, PointerOverTheLinkIsItsOwn) {
  HostLayout layout;
  PluginRun run(layout, L"");
  const ProbeResult probe = Probe(kAboutTitle, L"cursor", kHomePage);
  ASSERT_EQ(0u, probe.exitCode);
  const std::vector<Record> cursor = probe.All("cursor");
  ASSERT_EQ(1u, cursor.size());
  EXPECT_NE(0, cursor[0].Number("over"));
  EXPECT_NE(cursor[0].Text("plain"), cursor[0].Text("over"));
}

// ---------------------------------------------------------------------------
// Routes that show windows.

struct AbsentCase {
  const char* name;
  const wchar_t* request;
  DWORD settleMs;  // long enough for a wrongly taken stop or restart to act
};

const AbsentCase kAbsentCases[] = {
    {"Stop", L"action=Stop", 3500},
    {"Restart", L"action=Restart", 5500},
    {"Config", L"/Config", 0},
    {"Panel", L"", 0},
};

class HostAbsent : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(HostAbsent, ShowsTheAboutWindowAndTouchesNothing) {
  HostLayout layout;
  WriteFileBytes(layout.responsePath(), "stale\r\n");
  const long long start = NowMs();
  PluginRun run(layout, GetParam().request);
  const ProbeResult probe = Probe(kAboutTitle, L"report");
  ASSERT_EQ(0u, probe.exitCode);
  EXPECT_EQ(run.pid(), probe.Window().Number("pid"));
  const long long settled = start + GetParam().settleMs;
  if (NowMs() < settled) Sleep(static_cast<DWORD>(settled - NowMs()));
  EXPECT_EQ("stale\r\n", ReadFileBytes(layout.responsePath()));
  bool hostStarted = true;
  ReadFileBytes(layout.hostDir() + L"standin.log", &hostStarted);
  EXPECT_FALSE(hostStarted);
  EXPECT_TRUE(run.Running());
  ASSERT_EQ(0u, Probe(kAboutTitle, L"click", L"&Close").exitCode);
  EXPECT_TRUE(run.EndsCleanlyWithin(2000));
  EXPECT_EQ("stale\r\n", ReadFileBytes(layout.responsePath()));
}

INSTANTIATE_TEST_SUITE_P(Requests, HostAbsent, ::testing::ValuesIn(kAbsentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AboutRoute, ShowsTheWindowWhileTheHostRunsAndLeavesTheHostAlone) {
  HostLayout layout;
  layout.StartHost(L"/NT");
  PluginRun run(layout, L"/About");
  const ProbeResult probe = Probe(kAboutTitle, L"report");
  ASSERT_EQ(0u, probe.exitCode);
  EXPECT_EQ(run.pid(), probe.Window().Number("pid"));
  ASSERT_EQ(0u, Probe(kAboutTitle, L"click", L"&Close").exitCode);
  EXPECT_TRUE(run.EndsCleanlyWithin(2000));
  EXPECT_TRUE(WindowExists("Ardentel"));
  EXPECT_TRUE(WindowExists("Ardentel - NT Service"));
  EXPECT_TRUE(layout.Log("close").empty());
  bool written = true;
  ReadFileBytes(layout.responsePath(), &written);
  EXPECT_FALSE(written);
}

TEST(ConfigRoute, InformationBoxEndsTheProcessOnOkAndWritesNothing) {
  HostLayout layout;
  layout.StartHost(L"/1");
  PluginRun run(layout, L"/Config");
  const ProbeResult probe = Probe(L"Kestrin", L"report");
  ASSERT_EQ(0u, probe.exitCode);
  EXPECT_EQ(run.pid(), probe.Window().Number("pid"));
  EXPECT_EQ("Static", probe.Child("There is no need to config this plugin").Text("class"));
  std::vector<std::string> icons, buttons;
  for (const Record& child : probe.All("child")) {
    if (child.Text("icon") != "none") icons.push_back(child.Text("icon"));
    if (child.Text("class") == "Button" && child.Text("visible") == "1")
      buttons.push_back(child.Text("text"));
  }
  EXPECT_EQ(std::vector<std::string>{"information"}, icons);
  EXPECT_EQ(std::vector<std::string>{"OK"}, buttons);
  Sleep(300);
  EXPECT_TRUE(run.Running()) << "waits for the box";

  ASSERT_EQ(0u, Probe(L"Kestrin", L"click", L"OK").exitCode);
  EXPECT_TRUE(run.EndsCleanlyWithin(2000));
  bool written = true;
  ReadFileBytes(layout.responsePath(), &written);
  EXPECT_FALSE(written);
  EXPECT_TRUE(layout.Log("close").empty());
}

// ---------------------------------------------------------------------------
// Resources of Kestrin.exe.

class ResourceFile {
public:
  ResourceFile()
      : module_(LoadLibraryExW((BuildDir() + L"Kestrin.exe").c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceFile() {
    if (module_) FreeLibrary(module_);
  }
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;
  explicit operator bool() const { return module_ != nullptr; }

  std::vector<int> Ids(LPCWSTR type) const {
    std::vector<int> ids;
    EnumResourceNamesW(module_, type, CollectId, reinterpret_cast<LONG_PTR>(&ids));
    return ids;
  }
  std::string Bytes(LPCWSTR type, int id) const {
    const HRSRC info = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!info) return std::string();
    const HGLOBAL data = LoadResource(module_, info);
    return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(module_, info));
  }

private:
  static BOOL CALLBACK CollectId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    // A named resource shows up as -1, which no test expects.
    reinterpret_cast<std::vector<int>*>(param)->push_back(
        IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : -1);
    return TRUE;
  }
  HMODULE module_;
};

template <class T>
T At(const std::string& bytes, std::size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Whether the pixel (x, y), counted from the top, of an icon or cursor image is
// transparent according to its AND mask.
bool MaskedOut(const std::string& image, std::size_t headerAt, int x, int y) {
  const auto header = At<BITMAPINFOHEADER>(image, headerAt);
  const int size = header.biWidth;
  const std::size_t colours = header.biBitCount <= 8 ? (1u << header.biBitCount) : 0;
  const std::size_t xorStride = ((size * header.biBitCount + 31) / 32) * 4;
  const std::size_t andStride = ((size + 31) / 32) * 4;
  const std::size_t maskAt = headerAt + header.biSize + colours * 4 + xorStride * size;
  const auto byte = At<unsigned char>(image, maskAt + andStride * (size - 1 - y) + x / 8);
  return byte & (0x80 >> (x % 8));
}

TEST(Resources, TheIconGroupHoldsTheEightImages) {
  ResourceFile exe;
  ASSERT_TRUE(exe);
  ASSERT_EQ(std::vector<int>{KESTRIN_ICON}, exe.Ids(RT_GROUP_ICON));
  const std::string group = exe.Bytes(RT_GROUP_ICON, KESTRIN_ICON);
  ASSERT_EQ(1, At<WORD>(group, 2));  // icons, not cursors
  const int count = At<WORD>(group, 4);
  ASSERT_EQ(8, count);
  std::vector<std::pair<int, int>> images;  // size, bits per pixel
  for (int i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 14 * static_cast<std::size_t>(i);
    const int size = At<BYTE>(group, entry);
    const int bits = At<WORD>(group, entry + 6);
    const int id = At<WORD>(group, entry + 12);
    images.emplace_back(size, bits);
    SCOPED_TRACE(testing::Message() << size << " px " << bits << " bpp");
    const std::string image = exe.Bytes(RT_ICON, id);
    const auto header = At<BITMAPINFOHEADER>(image, 0);
    EXPECT_EQ(size, header.biWidth);
    EXPECT_EQ(2 * size, header.biHeight);
    EXPECT_EQ(bits, header.biBitCount);
    const HICON icon = CreateIconFromResourceEx(
        reinterpret_cast<PBYTE>(const_cast<char*>(image.data())), static_cast<DWORD>(image.size()),
        TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    EXPECT_NE(nullptr, icon);
    if (icon) DestroyIcon(icon);
    // A tile with rounded corners: see-through in the corner, solid in the middle.
    EXPECT_TRUE(MaskedOut(image, 0, 0, 0));
    EXPECT_FALSE(MaskedOut(image, 0, size / 2, size / 2));
  }
  std::sort(images.begin(), images.end());
  const std::vector<std::pair<int, int>> expected = {{16, 8}, {16, 32}, {24, 8},  {24, 32},
                                                     {32, 8}, {32, 32}, {48, 32}, {64, 32}};
  EXPECT_EQ(expected, images);
}

TEST(Resources, TheHandCursorIsMonochrome32WithItsHotSpotOnTheFingertip) {
  ResourceFile exe;
  ASSERT_TRUE(exe);
  ASSERT_EQ(std::vector<int>{KESTRIN_HAND_CURSOR}, exe.Ids(RT_GROUP_CURSOR));
  const std::string group = exe.Bytes(RT_GROUP_CURSOR, KESTRIN_HAND_CURSOR);
  ASSERT_EQ(2, At<WORD>(group, 2));  // cursors
  ASSERT_EQ(1, At<WORD>(group, 4));
  const std::string cursor = exe.Bytes(RT_CURSOR, At<WORD>(group, 6 + 12));
  const int hotX = At<WORD>(cursor, 0), hotY = At<WORD>(cursor, 2);
  EXPECT_EQ(5, hotX);
  EXPECT_EQ(0, hotY);
  const auto header = At<BITMAPINFOHEADER>(cursor, 4);
  EXPECT_EQ(32, header.biWidth);
  EXPECT_EQ(64, header.biHeight);
  EXPECT_EQ(1, header.biBitCount);
  // The fingertip: the leftmost drawn pixel of the topmost drawn row.
  int tipX = -1, tipY = -1;
  for (int y = 0; y < 32 && tipY < 0; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (!MaskedOut(cursor, 4, x, y)) {
        tipX = x;
        tipY = y;
        break;
      }
    }
  }
  EXPECT_EQ(hotX, tipX);
  EXPECT_EQ(hotY, tipY);
  const HCURSOR made = reinterpret_cast<HCURSOR>(CreateIconFromResourceEx(
      reinterpret_cast<PBYTE>(const_cast<char*>(cursor.data())), static_cast<DWORD>(cursor.size()),
      FALSE, 0x00030000, 32, 32, LR_MONOCHROME));
  EXPECT_NE(nullptr, made);
  if (made) DestroyCursor(made);
}

// The DLLs in the executable's import table, lower case.
std::vector<std::string> ImportedDlls(const std::string& image) {
  const auto dos = At<IMAGE_DOS_HEADER>(image, 0);
  const auto nt = At<IMAGE_NT_HEADERS32>(image, dos.e_lfanew);
  const std::size_t sectionsAt = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
  const auto fileOffset = [&](DWORD rva) -> std::size_t {
    for (int i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      const auto s = At<IMAGE_SECTION_HEADER>(image, sectionsAt + i * sizeof(IMAGE_SECTION_HEADER));
      const DWORD extent = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + extent)
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    return image.size();
  };
  std::vector<std::string> dlls;
  const DWORD importRva =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  for (std::size_t at = fileOffset(importRva); at < image.size();
       at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(image, at);
    if (descriptor.Name == 0) break;
    const std::size_t nameAt = fileOffset(descriptor.Name);
    if (nameAt >= image.size()) break;
    std::string name(image.c_str() + nameAt);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    dlls.push_back(name);
  }
  return dlls;
}

TEST(Resources, ShellAndWinmmAreBoundOnFirstUseNotImported) {
  const std::vector<std::string> dlls = ImportedDlls(ReadFileBytes(BuildDir() + L"Kestrin.exe"));
  ASSERT_NE(dlls.end(), std::find(dlls.begin(), dlls.end(), "user32.dll")) << "import table read";
  EXPECT_EQ(dlls.end(), std::find(dlls.begin(), dlls.end(), "shell32.dll"));
  EXPECT_EQ(dlls.end(), std::find(dlls.begin(), dlls.end(), "winmm.dll"));
}

}  // namespace
