// What the built Kestrin.exe carries besides code: its version block, the
// manifest that keeps Windows from redirecting its writes, the icon and the
// link's hand cursor, and version texts that all come from the one project
// version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "about_probe.h"
#include "resources/resource_ids.h"
#include "support/module.h"
#include "support/text.h"

namespace {

// Kestrin.exe loaded for its resources only.
class ResourceFile {
public:
  ResourceFile()
      : module_(LoadLibraryExW((ModuleFolder() + L"Kestrin.exe").c_str(), nullptr,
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
    const char* bytes = static_cast<const char*>(LockResource(data));
    return bytes ? std::string(bytes, SizeofResource(module_, info)) : std::string();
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

template <auto Destroy>
struct Destroyer {
  void operator()(HICON handle) const { Destroy(handle); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, Destroyer<&DestroyIcon>>;
using UniqueCursor = std::unique_ptr<std::remove_pointer_t<HCURSOR>, Destroyer<&DestroyCursor>>;

// The whole version block of Kestrin.exe; empty when it has none.
std::vector<char> VersionBlock() {
  const std::wstring exe = ModuleFolder() + L"Kestrin.exe";
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) block.clear();
  return block;
}

const VS_FIXEDFILEINFO* FixedInfo(const std::vector<char>& block) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  if (block.empty() ||
      !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) ||
      size < sizeof(VS_FIXEDFILEINFO))
    return nullptr;
  return fixed;
}

std::wstring VersionString(const std::vector<char>& block, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT size = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (block.empty() ||
      !VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &size) || !value)
    return L"(missing)";
  return value;
}

std::string Manifest() { return ResourceFile().Bytes(MAKEINTRESOURCEW(24), 1); }

TEST(Resources, VersionBlockNamesKestrin100) {
  const std::vector<char> block = VersionBlock();
  const VS_FIXEDFILEINFO* fixed = FixedInfo(block);
  ASSERT_NE(nullptr, fixed);
  EXPECT_EQ(MAKELONG(0, 1), fixed->dwFileVersionMS);
  EXPECT_EQ(0u, fixed->dwFileVersionLS);
  EXPECT_EQ(MAKELONG(0, 1), fixed->dwProductVersionMS);
  EXPECT_EQ(0u, fixed->dwProductVersionLS);

  EXPECT_EQ(L"1.00", VersionString(block, L"FileVersion"));
  EXPECT_EQ(L"1.00", VersionString(block, L"ProductVersion"));
  EXPECT_EQ(L"Kestrin", VersionString(block, L"ProductName"));
  EXPECT_EQ(L"Kestrin.exe", VersionString(block, L"OriginalFilename"));
  for (const wchar_t* field : {L"CompanyName", L"LegalCopyright", L"InternalName"}) {
    EXPECT_NE(L"(missing)", VersionString(block, field)) << field;
  }
}

TEST(Resources, ManifestRunsAsInvokerDpiAwareWithCommonControls6) {
  const std::string manifest = Manifest();
  ASSERT_FALSE(manifest.empty());
  for (const char* must :
       {"level=\"asInvoker\"", "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
        ">true</dpiAware>", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {
    EXPECT_NE(std::string::npos, manifest.find(must)) << must;
  }
}

// The version as the project states it, and the forms the program shows.
struct ProjectVersion {
  int parts[4] = {0, 0, 0, 0};  // major, minor, patch, build
  int count = 0;

  std::string Quad() const {
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2]) + "." + std::to_string(parts[3]);
  }
  // Major, a point and the minor in two digits: "1.00".
  std::string Text() const {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", parts[0], parts[1]);
    return text;
  }
  std::string AboutLabel() const {
    return "Kestrin " + std::to_string(parts[0]) + "." + std::to_string(parts[1]) + " for Ardentel";
  }
};

ProjectVersion ParseProjectVersion(const char* text) {
  ProjectVersion v;
  v.count = std::sscanf(text, "%d.%d.%d.%d", &v.parts[0], &v.parts[1], &v.parts[2], &v.parts[3]);
  return v;
}

// The version= of each <assemblyIdentity> element named "Kestrin".
std::vector<std::string> OwnAssemblyVersions(const std::string& manifest) {
  std::vector<std::string> versions;
  for (std::size_t at = manifest.find("<assemblyIdentity"); at != std::string::npos;
       at = manifest.find("<assemblyIdentity", at + 1)) {
    const std::string element = manifest.substr(at, manifest.find('>', at) - at);
    if (element.find(" name=\"Kestrin\"") == std::string::npos) continue;
    const std::size_t from = element.find(" version=\"");
    if (from == std::string::npos) {
      versions.push_back("(none)");
      continue;
    }
    const std::size_t value = from + 10;
    versions.push_back(element.substr(value, element.find('"', value) - value));
  }
  return versions;
}

TEST(Resources, EveryVersionTextAgreesWithTheProjectVersion) {
  const ProjectVersion project = ParseProjectVersion(KESTRIN_PROJECT_VERSION);
  ASSERT_GE(project.count, 2) << KESTRIN_PROJECT_VERSION;
  SCOPED_TRACE("project version " KESTRIN_PROJECT_VERSION);

  const std::vector<char> block = VersionBlock();
  const VS_FIXEDFILEINFO* fixed = FixedInfo(block);
  ASSERT_NE(nullptr, fixed);
  const DWORD high = MAKELONG(project.parts[1], project.parts[0]);
  const DWORD low = MAKELONG(project.parts[3], project.parts[2]);
  EXPECT_EQ(high, fixed->dwFileVersionMS);
  EXPECT_EQ(low, fixed->dwFileVersionLS);
  EXPECT_EQ(high, fixed->dwProductVersionMS);
  EXPECT_EQ(low, fixed->dwProductVersionLS);
  EXPECT_EQ(project.Text(), ToUtf8(VersionString(block, L"FileVersion")));
  EXPECT_EQ(project.Text(), ToUtf8(VersionString(block, L"ProductVersion")));

  EXPECT_EQ(std::vector<std::string>{project.Quad()}, OwnAssemblyVersions(Manifest()));

  // The About window's first label, as a person sees it.
  HostLayout layout;  // no host running: the About window
  PluginRun run(layout, L"");
  const ProbeResult probe = Probe(kAboutTitle, L"report");
  ASSERT_EQ(0u, probe.exitCode);
  std::vector<Record> labels;
  for (const Record& child : probe.All("child"))
    if (child.Text("class") == "Static") labels.push_back(child);
  ASSERT_FALSE(labels.empty());
  const Record first = *std::min_element(
      labels.begin(), labels.end(),
      [](const Record& a, const Record& b) { return a.Number("top") < b.Number("top"); });
  EXPECT_EQ(project.AboutLabel(), first.Text("text"));
}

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
    const UniqueIcon icon(CreateIconFromResourceEx(
        reinterpret_cast<PBYTE>(const_cast<char*>(image.data())), static_cast<DWORD>(image.size()),
        TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR));
    EXPECT_NE(nullptr, icon);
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
  const UniqueCursor made(CreateIconFromResourceEx(
      reinterpret_cast<PBYTE>(const_cast<char*>(cursor.data())), static_cast<DWORD>(cursor.size()),
      FALSE, 0x00030000, 32, 32, LR_MONOCHROME));
  EXPECT_NE(nullptr, made);
}

}  // namespace
