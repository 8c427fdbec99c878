#include "output.h"

#include <windows.h>

#include <cstdio>

#include "support/module.h"
#include "win32/clock.h"
#include "win32/files.h"

namespace {

// A GUI program sees the handles it was given, or the console of its parent.
HANDLE ConsoleOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE) out = nullptr;
  if (!out && AttachConsole(ATTACH_PARENT_PROCESS)) {
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE) out = nullptr;
  }
  return out;
}

}  // namespace

long long LogMs() { return static_cast<long long>(SteadyMs()); }

void Log(const std::string& line) {
  static const std::wstring path = ModuleFolder() + L"standin.log";
  AppendFileBytes(path, line + "\n");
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
