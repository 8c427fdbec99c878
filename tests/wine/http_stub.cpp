// Stands in for the web browser in the Wine tests. Registered as the handler
// of http and https addresses, it appends what it was started with to the file
// named by KESTRIN_HTTP_STUB_LOG, so no real browser starts and the tests can
// see the address and the working folder.
//
// One line a start, UTF-8, tab-separated: start argc=N cwd=... arg1=... arg2=...
#include <shellapi.h>
#include <windows.h>

#include <memory>
#include <string>

#include "support/text.h"
#include "win32/files.h"

namespace {

struct LocalFreeing {
  void operator()(LPWSTR* memory) const { LocalFree(memory); }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t logPath[4096];
  if (!GetEnvironmentVariableW(L"KESTRIN_HTTP_STUB_LOG", logPath, 4096)) return 1;
  int argc = 0;
  const std::unique_ptr<LPWSTR, LocalFreeing> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (!argv) return 1;
  wchar_t cwd[4096];
  const DWORD n = GetCurrentDirectoryW(4096, cwd);
  std::string line = "start\targc=" + std::to_string(argc) +
                     "\tcwd=" + ToUtf8(std::wstring_view(cwd, n < 4096 ? n : 0));
  for (int i = 1; i < argc; ++i) line += "\targ" + std::to_string(i) + "=" + ToUtf8(argv.get()[i]);
  line += "\n";
  return AppendFileBytes(logPath, line) ? 0 : 1;
}
