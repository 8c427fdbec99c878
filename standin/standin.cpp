// Stand-in for the Ardentel server, copied into a test layout as Ardentel.exe.
//
//   Ardentel.exe /1 | /NT  [/service-only] [/close-delay:MS]
//
// "/1" owns the main window "Ardentel"; "/NT" also owns "Ardentel - NT
// Service"; "/service-only" keeps just the service window. Each start and
// each WM_CLOSE is appended to standin.log beside the executable (free text
// last: line=, title=), a close
// together with the bytes plugins\kestrin\include.aqx held at that moment, so
// a test can check what the server would have delivered. The process ends
// when its last window is gone.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring g_dir;
int g_windows = 0;
DWORD g_closeDelayMs = 0;

std::wstring ExeDir() {
  wchar_t path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  std::wstring s(path, n);
  return s.substr(0, s.rfind(L'\\') + 1);
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

long long NowMs() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return t.QuadPart * 1000 / f.QuadPart;
}

void Log(const std::string& line) {
  HANDLE f = CreateFileW((g_dir + L"standin.log").c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

std::string ResponseHex() {
  HANDLE f = CreateFileW((g_dir + L"plugins\\kestrin\\include.aqx").c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "none";
  std::string hex = "";
  unsigned char buf[4096];
  DWORD got;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", buf[i]);
      hex += b;
    }
  }
  CloseHandle(f);
  return hex.empty() ? "empty" : hex;
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: {
      char title[256];
      GetWindowTextA(hwnd, title, sizeof title);
      const bool sent = (InSendMessageEx(nullptr) & ISMEX_SEND) != 0;
      Log("close pid=" + std::to_string(GetCurrentProcessId()) + " t=" + std::to_string(NowMs()) +
          " sent=" + (sent ? "1" : "0") + " response=" + ResponseHex() + " title=" + title);
      if (g_closeDelayMs) Sleep(g_closeDelayMs);
      DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      if (--g_windows == 0) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void MakeWindow(const wchar_t* title) {
  CreateWindowExW(0, L"ArdentelStandin", title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 80, nullptr,
                  nullptr, GetModuleHandleW(nullptr), nullptr);
  ++g_windows;
}

std::wstring ArgumentText() {
  int argc = 0;
  const std::wstring line = GetCommandLineW();
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
  std::wstring args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
  LocalFree(argv);
  return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  g_dir = ExeDir();
  const std::wstring line = GetCommandLineW();
  // The raw command line shows whether the starter quoted the path.
  Log("start pid=" + std::to_string(GetCurrentProcessId()) + " t=" + std::to_string(NowMs()) +
      " line=" + Utf8(line));

  const std::wstring args = L" " + ArgumentText() + L" ";
  const bool nt = args.find(L" /NT ") != std::wstring::npos;
  const bool serviceOnly = args.find(L" /service-only ") != std::wstring::npos;
  const std::size_t delay = args.find(L" /close-delay:");
  if (delay != std::wstring::npos)
    g_closeDelayMs = std::wcstoul(args.c_str() + delay + 14, nullptr, 10);

  WNDCLASSW wc{};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"ArdentelStandin";
  RegisterClassW(&wc);
  if (!serviceOnly) MakeWindow(L"Ardentel");
  if (nt || serviceOnly) MakeWindow(L"Ardentel - NT Service");

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  Log("exit pid=" + std::to_string(GetCurrentProcessId()) + " t=" + std::to_string(NowMs()));
  return 0;
}
