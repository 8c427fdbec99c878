// Stands in for the web browser in the Wine tests. Registered as the handler
// of http and https addresses, it appends what it was started with to the file
// named by KESTRIN_HTTP_STUB_LOG, so no real browser starts and the tests can
// see the address and the working folder.
//
// One line a start, UTF-8, tab-separated: start argc=N cwd=... arg1=... arg2=...
#include <shellapi.h>
#include <windows.h>

#include <string>

#include "utf8.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t logPath[4096];
  if (!GetEnvironmentVariableW(L"KESTRIN_HTTP_STUB_LOG", logPath, 4096)) return 1;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t cwd[4096];
  const DWORD n = GetCurrentDirectoryW(4096, cwd);
  std::string line = "start\targc=" + std::to_string(argc) + "\tcwd=" + Utf8(std::wstring(cwd, n));
  for (int i = 1; i < argc; ++i) line += "\targ" + std::to_string(i) + "=" + Utf8(argv[i]);
  line += "\n";
  const HANDLE log = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD written;
  WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
  return 0;
}
