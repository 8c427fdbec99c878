#include "about/form_about.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "about/gdi.h"
#include "maker.h"
#include "platform/platform.h"
#include "resource_ids.h"
#include "text/path_text.h"
#include "version.h"
#include "win32/end_process.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/system_functions.h"
#include "win32/text.h"

namespace {

// The layout is designed in twips (1/1440 inch) and scaled to the screen's DPI.
constexpr int kTwipsPerInch = 1440;
constexpr int kClientWidth = 4785;
constexpr int kClientHeight = 2040;

constexpr int kLabel1 = 101;
constexpr int kLabel2 = 102;
constexpr int kLabel4 = 104;
constexpr int kLabel5 = 105;
// Not IDOK or IDCANCEL, which the dialog manager sends for Enter and Esc: the
// button is neither the default nor the cancel button.
constexpr int kCmdClose = 110;

enum class Look { kDefaultColours, kBlackTransparent, kLink };

struct LabelDesign {
  int id;
  const wchar_t* text;
  int left, top;  // twips; the size follows the text
  Look look;
};

const LabelDesign kLabels[] = {
    {kLabel1, L"Kestrin " KESTRIN_VERSION_SHORT " for Ardentel", 270, 150, Look::kDefaultColours},
    {kLabel4, L"" KESTRIN_LEGAL_LINE1, 270, 450, Look::kBlackTransparent},
    {kLabel2, L"" KESTRIN_LEGAL_LINE2, 270, 750, Look::kBlackTransparent},
    {kLabel5, L"" KESTRIN_HOME_PAGE, 270, 1035, Look::kLink},
};

constexpr RECT kCloseButton = {1860, 1485, 1860 + 1065, 1485 + 375};  // twips

using UniqueFont = GdiObject<HFONT>;

struct Form {
  HWND window = nullptr;
  HWND link = nullptr;
  HWND closeButton = nullptr;
  UniqueFont font;      // the form's, which its controls share
  UniqueFont linkFont;  // Label5's own
  HCURSOR hand = nullptr;
  int dpiX = 96;
  int dpiY = 96;

  int X(int twips) const { return MulDiv(twips, dpiX, kTwipsPerInch); }
  int Y(int twips) const { return MulDiv(twips, dpiY, kTwipsPerInch); }
};

Form g_form;

UniqueFont MakeFont(const wchar_t* face, int hundredthsOfPoint, bool underline, int dpi) {
  LOGFONTW font{};
  font.lfHeight = -MulDiv(hundredthsOfPoint, dpi, 72 * 100);
  font.lfWeight = FW_NORMAL;
  font.lfUnderline = underline;
  font.lfCharSet = DEFAULT_CHARSET;
  std::wstring_view(face).copy(font.lfFaceName, LF_FACESIZE - 1);  // zeroed above
  return UniqueFont(gdi::CreateFontIndirectW(&font));
}

// "MS Sans Serif" is a bitmap font on Windows, drawn in a few sizes only. At a
// DPI it has no size for, its TrueType twin keeps the link crisp and in
// proportion with the rest of the window.
UniqueFont MakeLinkFont(int dpi) {
  constexpr int kSize = 975;
  UniqueFont font = MakeFont(L"MS Sans Serif", kSize, true, dpi);
  TEXTMETRICW metrics{};
  bool measured = false;
  {
    WindowDc screen(nullptr);
    SelectedObject selected(screen.get(), font.get());
    measured = selected && gdi::GetTextMetricsW(screen.get(), &metrics);
  }
  const bool bitmap = !(metrics.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE));
  const bool exact = metrics.tmHeight - metrics.tmInternalLeading == MulDiv(kSize, dpi, 72 * 100);
  if (!measured || !bitmap || exact) return font;
  return MakeFont(L"Microsoft Sans Serif", kSize, true, dpi);
}

// AutoSize: the label becomes exactly as large as its text in its font.
void SizeToText(HWND label, HFONT font, std::wstring_view text) {
  SIZE size{};
  {
    WindowDc dc(label);
    SelectedObject selected(dc.get(), font);
    gdi::GetTextExtentPoint32W(dc.get(), text.data(), static_cast<int>(text.size()), &size);
  }
  SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CreateControls(HWND window) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const LabelDesign& design : kLabels) {
    const bool link = design.look == Look::kLink;
    // No word wrap: an AutoSize label is one line however narrow the rounding makes it.
    const DWORD style =
        WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX | (link ? SS_NOTIFY : 0);
    const HWND label = CreateWindowExW(
        0, L"STATIC", design.text, style, g_form.X(design.left), g_form.Y(design.top), 0, 0, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(design.id)), instance, nullptr);
    const HFONT font = link ? g_form.linkFont.get() : g_form.font.get();
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SizeToText(label, font, design.text);
    if (link) g_form.link = label;
  }
  g_form.closeButton =
      CreateWindowExW(0, L"BUTTON", L"&Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                      g_form.X(kCloseButton.left), g_form.Y(kCloseButton.top),
                      g_form.X(kCloseButton.right) - g_form.X(kCloseButton.left),
                      g_form.Y(kCloseButton.bottom) - g_form.Y(kCloseButton.top), window,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCmdClose)), instance, nullptr);
  SendMessageW(g_form.closeButton, WM_SETFONT, reinterpret_cast<WPARAM>(g_form.font.get()), FALSE);
}

HICON LoadAppIcon(int metricX, int metricY) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KESTRIN_ICON),
                                       IMAGE_ICON, GetSystemMetrics(metricX),
                                       GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
}

// Every failure is dropped: no handler, no folder in the ANSI code page, no COM.
void OpenHomePage(HWND window) {
  const auto shellExecute = SYSTEM_FUNCTION(ShellExecuteA);
  if (!shellExecute) return;
  // A handler registered through a shell extension needs COM on this thread.
  static const bool comReady = [] {
    const auto init = SYSTEM_FUNCTION(CoInitializeEx);
    return init && SUCCEEDED(init(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  }();
  (void)comReady;
  std::string folder;
  ToAnsi(FolderOf(ModulePath()), folder);
  shellExecute(window, "open", KESTRIN_HOME_PAGE, "", folder.c_str(), SW_SHOWNORMAL);
}

LRESULT ColourLabel(HDC dc, HWND label) {
  const int id = GetDlgCtrlID(label);
  for (const LabelDesign& design : kLabels) {
    if (design.id != id) continue;
    switch (design.look) {
      case Look::kDefaultColours:
        gdi::SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        gdi::SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        gdi::SetBkMode(dc, OPAQUE);
        break;
      case Look::kBlackTransparent:
        gdi::SetTextColor(dc, RGB(0, 0, 0));
        gdi::SetBkMode(dc, TRANSPARENT);
        break;
      case Look::kLink:
        gdi::SetTextColor(dc, RGB(0, 0, 255));
        gdi::SetBkMode(dc, TRANSPARENT);
        break;
    }
  }
  // The form's own background is a plain button face, so filling with it is
  // what showing the form through would look like.
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {  // the load event
      const std::wstring caption = std::wstring(L"About ") + kAppTitle;
      SetWindowTextW(window, caption.c_str());
      CreateControls(window);
      SendMessageW(window, WM_SETICON, ICON_BIG,
                   reinterpret_cast<LPARAM>(LoadAppIcon(SM_CXICON, SM_CYICON)));
      SendMessageW(window, WM_SETICON, ICON_SMALL,
                   reinterpret_cast<LPARAM>(LoadAppIcon(SM_CXSMICON, SM_CYSMICON)));
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) SetFocus(g_form.closeButton);
      return 0;
    case WM_CTLCOLORSTATIC:
      return ColourLabel(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == g_form.link && g_form.hand) {
        SetCursor(g_form.hand);
        return TRUE;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == kLabel5 && HIWORD(wParam) == STN_CLICKED) {
        OpenHomePage(window);
      } else if (LOWORD(wParam) == kCmdClose && HIWORD(wParam) == BN_CLICKED) {
        DestroyWindow(window);  // unload
      } else if (LOWORD(wParam) == IDOK && GetFocus() == g_form.closeButton) {
        // Enter chooses the focused button, as in any dialog; with no default
        // button the dialog manager reports it as IDOK.
        SendMessageW(g_form.closeButton, BM_CLICK, 0, 0);
      }
      return 0;
    case WM_DESTROY:  // the unload event, however the window was closed
      EndProcess(0);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void ShowFormAbout() {
  LoadWindowSystemLibraries();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  {
    WindowDc screen(nullptr);
    g_form.dpiX = gdi::GetDeviceCaps(screen.get(), LOGPIXELSX);
    g_form.dpiY = gdi::GetDeviceCaps(screen.get(), LOGPIXELSY);
  }
  g_form.font = MakeFont(L"Tahoma", 900, false, g_form.dpiY);
  g_form.linkFont = MakeLinkFont(g_form.dpiY);
  g_form.hand = LoadCursorW(instance, MAKEINTRESOURCEW(KESTRIN_HAND_CURSOR));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FormProc;
  wc.hInstance = instance;
  wc.hIcon = LoadAppIcon(SM_CXICON, SM_CYICON);
  wc.hIconSm = LoadAppIcon(SM_CXSMICON, SM_CYSMICON);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"KestrinFormAbout";
  RegisterClassExW(&wc);

  // Fixed single border: caption, system menu and close box only.
  constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  RECT frame = {0, 0, g_form.X(kClientWidth), g_form.Y(kClientHeight)};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  g_form.window = CreateWindowExW(0, wc.lpszClassName, L"About Kestrin", style, left, top, width,
                                  height, nullptr, nullptr, instance, nullptr);
  ShowWindow(g_form.window, SW_SHOWNORMAL);
  UpdateWindow(g_form.window);
}

void RunAboutMessageLoop() {
  if (!g_form.window) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The dialog manager gives the window its keyboard: Alt+C, Tab, Space, Enter.
    if (IsDialogMessageW(g_form.window, &msg)) continue;
    // Only for a message posted to the thread itself: it has no other window.
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
