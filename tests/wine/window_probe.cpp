// A tool of the Wine tests: finds a top-level window by its title, reports
// what it looks like, or works it the way a person would.
//
//   window_probe.exe OUT TITLE report
//   window_probe.exe OUT TITLE click TEXT    BM_CLICK on the child with that text
//   window_probe.exe OUT TITLE mouse TEXT    a real left click on that child's centre
//   window_probe.exe OUT TITLE closebox      a real left click on the title bar's close box
//   window_probe.exe OUT TITLE keys KEYS     keystrokes, e.g. "alt+f4", "alt+space c", "esc"
//   window_probe.exe OUT TITLE cursor TEXT   the cursor over that child and over the window
//
// Colours are RRGGBB as shown on the screen. OUT receives one record a line, tab-separated
// key=value fields, UTF-8. The window must appear within 30 s: the first window after Wine's
// desktop process has gone idle waits about 11 s for it to start again. Exit code: 0 done, 1 usage,
// 2 no window, 3 no such child.
#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "support/text.h"
#include "win32/files.h"
#include "win32/handles.h"

namespace {

struct IconDestroying {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroying>;

struct LibraryFreeing {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using UniqueLibrary = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFreeing>;

struct LocalFreeing {
  void operator()(LPWSTR* memory) const { LocalFree(memory); }
};

std::string Hex(unsigned long value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lx", value);
  return buf;
}

// The records, each line added as soon as it is known, so a probe that
// hangs still leaves what it found.
class Output {
public:
  explicit Output(const std::wstring& path) : path_(path) { WriteFileBytes(path_, ""); }

  void Line(const std::string& kind, const std::vector<std::pair<std::string, std::string>>& kv) {
    std::string line = kind;
    for (const auto& [key, value] : kv) line += "\t" + key + "=" + value;
    line += "\n";
    AppendFileBytes(path_, line);
  }

private:
  std::wstring path_;
};

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = L"";
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      2000, &length);
  return std::wstring(text, length);
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = L"";
  const int n = GetClassNameW(window, name, 256);
  return std::wstring(name, n > 0 ? n : 0);
}

HWND FindTopLevel(const std::wstring& title, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    const HWND window = FindWindowW(nullptr, title.c_str());
    if (window && IsWindowVisible(window)) {
      // Let it finish painting before anyone looks at it.
      DWORD_PTR ignored;
      SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
      Sleep(300);
      return window;
    }
    if (GetTickCount() - start > timeoutMs) return nullptr;
    Sleep(50);
  }
}

struct ChildList {
  HWND parent;
  std::vector<HWND> children;
};

BOOL CALLBACK AddDirectChild(HWND window, LPARAM param) {
  auto* list = reinterpret_cast<ChildList*>(param);
  if (GetAncestor(window, GA_PARENT) == list->parent) list->children.push_back(window);
  return TRUE;
}

// The window's own controls, top of the Z order first. Enumerated rather than
// walked with GetWindow, which can loop for ever while windows come and go.
std::vector<HWND> Children(HWND parent) {
  ChildList list{parent, {}};
  EnumChildWindows(parent, AddDirectChild, reinterpret_cast<LPARAM>(&list));
  return list.children;
}

HWND ChildWithText(HWND parent, const std::wstring& text) {
  for (HWND child : Children(parent))
    if (WindowText(child) == text) return child;
  return nullptr;
}

RECT RectInParent(HWND child, HWND parent) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A top-down 32-bit bitmap of width x height and its pixels; no bitmap when
// it cannot be made.
GdiObject<HBITMAP> PixelBitmap(int width, int height, DWORD** pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  GdiObject<HBITMAP> bitmap(
      width > 0 && height > 0 ? CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0)
                              : nullptr);
  *pixels = bitmap ? static_cast<DWORD*>(bits) : nullptr;
  if (!*pixels) bitmap.reset();
  return bitmap;
}

// Pixels of a rectangle of source, top-down, 0x00RRGGBB; empty on failure,
// else exactly width * height of them.
std::vector<DWORD> Capture(HDC source, int x, int y, int width, int height) {
  DWORD* bits = nullptr;
  const GdiObject<HBITMAP> bitmap = PixelBitmap(width, height, &bits);
  const MemoryDc memory(nullptr);
  if (!bitmap || !memory.get()) return {};
  std::vector<DWORD> pixels;
  {
    const SelectedObject selected(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, width, height, source, x, y, SRCCOPY);
    GdiFlush();
    pixels.assign(bits, bits + static_cast<std::size_t>(width) * height);
  }
  for (DWORD& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// An icon as drawn at a size: its colours where it is fully opaque, found
// as the pixels that come out the same on black and on white.
struct IconPixels {
  int size = 0;
  std::vector<DWORD> colour;
  std::vector<bool> opaque;
};

std::vector<DWORD> DrawOn(HICON icon, int size, COLORREF background) {
  DWORD* bits = nullptr;
  const GdiObject<HBITMAP> bitmap = PixelBitmap(size, size, &bits);
  const MemoryDc memory(nullptr);
  const GdiObject<HBRUSH> brush(CreateSolidBrush(background));
  if (!bitmap || !memory.get() || !brush) return {};
  const SelectedObject selected(memory.get(), bitmap.get());
  const RECT all = {0, 0, size, size};
  FillRect(memory.get(), &all, brush.get());
  DrawIconEx(memory.get(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  return Capture(memory.get(), 0, 0, size, size);
}

// An empty result (size 0) when the icon could not be drawn.
IconPixels Rasterize(HICON icon, int size) {
  IconPixels out;
  if (!icon || size <= 0) return out;
  const std::vector<DWORD> onBlack = DrawOn(icon, size, RGB(0, 0, 0));
  const std::vector<DWORD> onWhite = DrawOn(icon, size, RGB(255, 255, 255));
  const std::size_t count = static_cast<std::size_t>(size) * size;
  if (onBlack.size() != count || onWhite.size() != count) return out;
  out.size = size;
  out.colour = onBlack;
  for (std::size_t i = 0; i < count; ++i) out.opaque.push_back(onBlack[i] == onWhite[i]);
  return out;
}

bool Near(DWORD a, DWORD b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > 8 || d < -8) return false;
  }
  return true;
}

// The share of the icon's opaque pixels found on the screen region, at the
// offset where it fits best.
double BestMatch(const std::vector<DWORD>& region, int width, int height, const IconPixels& icon) {
  double best = 0;
  if (icon.size <= 0 || region.size() != static_cast<std::size_t>(width) * height) return best;
  for (int oy = 0; oy + icon.size <= height; ++oy) {
    for (int ox = 0; ox + icon.size <= width; ++ox) {
      int opaque = 0, same = 0;
      for (int y = 0; y < icon.size; ++y) {
        for (int x = 0; x < icon.size; ++x) {
          const std::size_t i = static_cast<std::size_t>(y * icon.size + x);
          if (!icon.opaque[i]) continue;
          ++opaque;
          same += Near(icon.colour[i], region[static_cast<std::size_t>((oy + y) * width + ox + x)]);
        }
      }
      if (opaque > 0 && static_cast<double>(same) / opaque > best)
        best = static_cast<double>(same) / opaque;
    }
  }
  return best;
}

struct Candidate {
  std::string name;
  HICON icon;
};

// Which candidate icon a screen rectangle shows: "none" when none fits.
std::string IconIn(const RECT& r, int iconSize, const std::vector<Candidate>& candidates) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width < iconSize || height < iconSize) return "none";
  const WindowDc screen(nullptr);
  const std::vector<DWORD> region = Capture(screen.get(), r.left, r.top, width, height);
  std::string best = "none";
  double bestMatch = 0.9;  // nine in ten opaque pixels at least
  for (const Candidate& c : candidates) {
    const double match = BestMatch(region, width, height, Rasterize(c.icon, iconSize));
    if (match > bestMatch) {
      bestMatch = match;
      best = c.name;
    }
  }
  return best;
}

HICON StandardIcon(LPCWSTR id, int size) {
  return static_cast<HICON>(LoadImageW(nullptr, id, IMAGE_ICON, size, size, LR_SHARED));
}

BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  *reinterpret_cast<LPWSTR*>(param) = name;
  return FALSE;
}

// The first icon group of the executable that owns the window.
UniqueIcon OwnerIcon(DWORD pid, int size) {
  wchar_t image[4096];
  DWORD length = 4096;
  {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process || !QueryFullProcessImageNameW(process.get(), 0, image, &length)) return nullptr;
  }
  const UniqueLibrary module(
      LoadLibraryExW(image, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) return nullptr;
  LPWSTR group = nullptr;
  EnumResourceNamesW(module.get(), RT_GROUP_ICON, FirstName, reinterpret_cast<LONG_PTR>(&group));
  if (!group) return nullptr;
  // Not shared, so the icon is a copy that outlives the module.
  return UniqueIcon(static_cast<HICON>(LoadImageW(module.get(), group, IMAGE_ICON, size, size, 0)));
}

// Which standard icon an icon control shows.
std::string ControlIcon(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  const int size = std::min(r.right - r.left, r.bottom - r.top);
  return IconIn(r, size,
                {{"information", StandardIcon(IDI_INFORMATION, size)},
                 {"warning", StandardIcon(IDI_WARNING, size)},
                 {"error", StandardIcon(IDI_ERROR, size)},
                 {"question", StandardIcon(IDI_QUESTION, size)}});
}

// A hit-test code's area of the window frame, found by asking the window itself.
bool FindFrameArea(HWND window, LRESULT code, RECT& area) {
  RECT frame;
  GetWindowRect(window, &frame);
  area = {frame.right, frame.bottom, frame.left, frame.top};
  const int bottom = frame.top + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME);
  // The frame's buttons sit at either end of the title bar.
  const int reach = 4 * GetSystemMetrics(SM_CXSIZE);
  for (int y = frame.top; y < bottom; ++y) {
    for (int x = frame.left; x < frame.right; ++x) {
      if (x == frame.left + reach && frame.right - reach > x) x = frame.right - reach;
      DWORD_PTR hit = 0;
      SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000, &hit);
      if (static_cast<LRESULT>(hit) != code) continue;
      area.left = std::min<LONG>(area.left, x);
      area.top = std::min<LONG>(area.top, y);
      area.right = std::max<LONG>(area.right, x + 1);
      area.bottom = std::max<LONG>(area.bottom, y + 1);
    }
  }
  return area.left < area.right;
}

// The icon in the title bar: the owner's own, the default one, or none.
std::string CaptionIcon(HWND window, DWORD pid) {
  RECT area;
  if (!FindFrameArea(window, HTSYSMENU, area)) return "none";
  const int size = GetSystemMetrics(SM_CXSMICON);
  InflateRect(&area, 2, 2);
  const UniqueIcon own = OwnerIcon(pid, size);
  return IconIn(area, size,
                {{"owner", own.get()}, {"default", StandardIcon(IDI_APPLICATION, size)}});
}

// The two commonest colours of a screen rectangle: the paper, then the ink.
std::pair<DWORD, DWORD> PaperAndInk(const RECT& r) {
  const WindowDc screen(nullptr);
  const std::vector<DWORD> pixels =
      Capture(screen.get(), r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::map<DWORD, int> counts;
  for (DWORD p : pixels) ++counts[p];
  std::vector<std::pair<int, DWORD>> ranked;
  for (const auto& [colour, n] : counts) ranked.emplace_back(n, colour);
  std::sort(ranked.rbegin(), ranked.rend());
  return {ranked.empty() ? 0 : ranked[0].second, ranked.size() < 2 ? 0 : ranked[1].second};
}

std::string Colour(DWORD rgb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06lx", static_cast<unsigned long>(rgb & 0xFFFFFF));
  return buf;
}

struct WindowCount {
  DWORD pid;
  int n;
};

BOOL CALLBACK CountVisible(HWND window, LPARAM param) {
  auto* count = reinterpret_cast<WindowCount*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == count->pid && IsWindowVisible(window)) ++count->n;
  return TRUE;
}

int VisibleWindowsOf(DWORD pid) {
  WindowCount count{pid, 0};
  EnumWindows(CountVisible, reinterpret_cast<LPARAM>(&count));
  return count.n;
}

DWORD ClientCornerColour(HWND window) {
  POINT corner = {1, 1};
  ClientToScreen(window, &corner);
  const WindowDc screen(nullptr);
  const std::vector<DWORD> pixel = Capture(screen.get(), corner.x, corner.y, 1, 1);
  return pixel.empty() ? 0 : pixel.front();
}

void Report(HWND window, Output& out) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  int dpiX = 0, dpiY = 0;
  {
    const WindowDc screen(nullptr);
    dpiX = GetDeviceCaps(screen.get(), LOGPIXELSX);
    dpiY = GetDeviceCaps(screen.get(), LOGPIXELSY);
  }
  out.Line("window", {{"pid", std::to_string(pid)},
                      {"style", Hex(GetWindowLongW(window, GWL_STYLE))},
                      {"exstyle", Hex(GetWindowLongW(window, GWL_EXSTYLE))},
                      {"left", std::to_string(frame.left)},
                      {"top", std::to_string(frame.top)},
                      {"width", std::to_string(frame.right - frame.left)},
                      {"height", std::to_string(frame.bottom - frame.top)},
                      {"clientwidth", std::to_string(client.right)},
                      {"clientheight", std::to_string(client.bottom)},
                      {"dpix", std::to_string(dpiX)},
                      {"dpiy", std::to_string(dpiY)},
                      {"screenwidth", std::to_string(GetSystemMetrics(SM_CXSCREEN))},
                      {"screenheight", std::to_string(GetSystemMetrics(SM_CYSCREEN))},
                      {"captionicon", CaptionIcon(window, pid)},
                      {"paper", Colour(ClientCornerColour(window))},
                      {"visible", IsWindowVisible(window) ? "1" : "0"},
                      {"processwindows", std::to_string(VisibleWindowsOf(pid))},
                      {"title", ToUtf8(WindowText(window))}});
  for (HWND child : Children(window)) {
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    const RECT r = RectInParent(child, window);
    const std::wstring kind = ClassOf(child);
    RECT onScreen;
    GetWindowRect(child, &onScreen);
    const std::pair<DWORD, DWORD> colours = PaperAndInk(onScreen);
    const bool iconControl =
        CompareStringOrdinal(kind.c_str(), -1, L"Static", -1, TRUE) == CSTR_EQUAL &&
        (style & SS_TYPEMASK) == SS_ICON;
    out.Line("child", {{"class", ToUtf8(kind)},
                       {"id", std::to_string(GetDlgCtrlID(child))},
                       {"style", Hex(static_cast<unsigned long>(style))},
                       {"tabstop", (style & WS_TABSTOP) ? "1" : "0"},
                       {"visible", IsWindowVisible(child) ? "1" : "0"},
                       {"left", std::to_string(r.left)},
                       {"top", std::to_string(r.top)},
                       {"width", std::to_string(r.right - r.left)},
                       {"height", std::to_string(r.bottom - r.top)},
                       {"icon", iconControl ? ControlIcon(child) : "none"},
                       {"paper", Colour(colours.first)},
                       {"ink", Colour(colours.second)},
                       {"text", ToUtf8(WindowText(child))}});
  }
}

bool BringToFront(HWND window) {
  SetForegroundWindow(window);
  for (int i = 0; i < 40; ++i) {
    if (GetForegroundWindow() == window) return true;
    Sleep(50);
  }
  return false;
}

void MouseButton(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

void ClickAt(int x, int y, Output& out) {
  SetCursorPos(x, y);
  Sleep(150);
  MouseButton(MOUSEEVENTF_LEFTDOWN);
  Sleep(50);
  MouseButton(MOUSEEVENTF_LEFTUP);
  Sleep(150);
  out.Line("clicked", {{"x", std::to_string(x)}, {"y", std::to_string(y)}});
}

WORD KeyCode(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    WORD vk;
  } keys[] = {{L"alt", VK_MENU},    {L"ctrl", VK_CONTROL}, {L"shift", VK_SHIFT},  {L"f4", VK_F4},
              {L"space", VK_SPACE}, {L"esc", VK_ESCAPE},   {L"enter", VK_RETURN}, {L"tab", VK_TAB}};
  for (const auto& k : keys)
    if (name == k.name) return k.vk;
  if (name.size() == 1) return static_cast<WORD>(VkKeyScanW(name[0]) & 0xFF);
  return 0;
}

// One chord such as "alt+f4": the keys go down in order and up in reverse.
void PressChord(const std::wstring& chord) {
  std::vector<WORD> codes;
  std::size_t from = 0;
  for (;;) {
    const std::size_t plus = chord.find(L'+', from);
    codes.push_back(KeyCode(chord.substr(from, plus - from)));
    if (plus == std::wstring::npos) break;
    from = plus + 1;
  }
  std::vector<INPUT> inputs;
  for (WORD vk : codes) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    inputs.push_back(in);
  }
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *it;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

HCURSOR CursorAt(HWND window, int x, int y) {
  SetCursorPos(x, y);
  Sleep(300);
  // Sharing the window's input state is what makes its cursor readable here.
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  AttachThreadInput(GetCurrentThreadId(), thread, TRUE);
  const HCURSOR cursor = GetCursor();
  AttachThreadInput(GetCurrentThreadId(), thread, FALSE);
  return cursor;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  SetProcessDPIAware();
  int argc = 0;
  const std::unique_ptr<LPWSTR, LocalFreeing> args(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (!args || argc < 4) return 1;
  const LPWSTR* argv = args.get();
  Output out(argv[1]);
  const std::wstring action = argv[3];
  const std::wstring arg = argc > 4 ? argv[4] : L"";
  const HWND window = FindTopLevel(argv[2], 30000);
  if (!window) {
    out.Line("nowindow", {});
    return 2;
  }
  if (action == L"report") {
    Report(window, out);
    return 0;
  }
  if (action == L"closebox") {
    RECT box;
    if (!FindFrameArea(window, HTCLOSE, box)) return 3;
    BringToFront(window);
    ClickAt((box.left + box.right) / 2, (box.top + box.bottom) / 2, out);
    return 0;
  }
  if (action == L"keys") {
    out.Line("foreground", {{"ok", BringToFront(window) ? "1" : "0"}});
    std::size_t from = 0;
    for (;;) {
      const std::size_t blank = arg.find(L' ', from);
      PressChord(arg.substr(from, blank - from));
      Sleep(300);
      if (blank == std::wstring::npos) break;
      from = blank + 1;
    }
    return 0;
  }
  const HWND child = ChildWithText(window, arg);
  if (!child) return 3;
  RECT r;
  GetWindowRect(child, &r);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  if (action == L"click") {
    DWORD_PTR ignored;
    SendMessageTimeoutW(child, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    return 0;
  }
  if (action == L"mouse") {
    BringToFront(window);
    ClickAt(x, y, out);
    return 0;
  }
  if (action == L"cursor") {
    BringToFront(window);
    RECT frame;
    GetClientRect(window, &frame);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&frame), 2);
    // The form's empty lower left corner, then the control.
    const HCURSOR plain = CursorAt(window, frame.left + 4, frame.bottom - 4);
    const HCURSOR over = CursorAt(window, x, y);
    out.Line("cursor", {{"plain", Hex(reinterpret_cast<unsigned long>(plain))},
                        {"over", Hex(reinterpret_cast<unsigned long>(over))}});
    return 0;
  }
  return 1;
}
