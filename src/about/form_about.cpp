#include "about/form_about.h"

#include <windows.h>

// Placeholder until the real About window lands: a bare window with the
// caption that keeps the process alive until it is closed.
namespace {

HWND g_window = nullptr;

LRESULT CALLBACK AboutProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) ExitProcess(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void ShowFormAbout() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = AboutProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"KestrinAbout";
  RegisterClassW(&wc);
  g_window = CreateWindowExW(0, wc.lpszClassName, L"About Kestrin",
                             WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                             335, 175, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(g_window, SW_SHOWNORMAL);
}

void RunAboutMessageLoop() {
  if (!g_window) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
