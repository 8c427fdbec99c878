#include "win32/module.h"

#include <windows.h>

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), size);
    if (n == 0) return std::wstring();
    if (n < size) {
      path.resize(n);
      return path;
    }
    // A path of MAX_PATH or more, which neither Wine nor Windows without long
    // paths starts a program from (ERROR_INVALID_NAME).
    path.resize(path.size() * 2);
  }
}
