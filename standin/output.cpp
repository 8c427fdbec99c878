#include "output.h"

#include <cstdio>

namespace {

// A GUI program sees the handles it was given, or the console of its parent.
HANDLE ConsoleOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((!out || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
    out = GetStdHandle(STD_OUTPUT_HANDLE);
  return out == INVALID_HANDLE_VALUE ? nullptr : out;
}

}  // namespace

const std::wstring& ExeDir() {
  static const std::wstring dir = [] {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n < path.size()) {
        path.resize(n);
        break;
      }
      path.resize(path.size() * 2);
    }
    return path.substr(0, path.rfind(L'\\') + 1);
  }();
  return dir;
}

long long NowMs() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return t.QuadPart * 1000 / f.QuadPart;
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

void Log(const std::string& line) {
  UniqueHandle f(CreateFileW((ExeDir() + L"standin.log").c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return;
  const std::string text = line + "\n";
  DWORD written;
  WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void Say(const std::string& line) {
  static HANDLE out = ConsoleOutput();
  static SRWLOCK lock = SRWLOCK_INIT;  // the web threads and the window thread share the console
  if (!out) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char head[64];
  std::snprintf(head, sizeof head, "%02u:%02u:%02u.%03u ardentel[%lu] ", now.wHour, now.wMinute,
                now.wSecond, now.wMilliseconds, GetCurrentProcessId());
  const std::string text = head + line + "\n";
  AcquireSRWLockExclusive(&lock);
  DWORD written;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ReleaseSRWLockExclusive(&lock);
}
