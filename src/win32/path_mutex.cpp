#include "win32/path_mutex.h"

#include <cstdint>

#include "win32/paths.h"

UniqueHandle PathMutex(const std::wstring& kind, const std::wstring& path, bool* existed) {
  // A hash keeps the name within the length a name may have.
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const wchar_t c : ComparablePath(path)) hash = (hash ^ c) * 1099511628211ull;
  std::wstring name = L"Local\\" + kind + L"-";
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 15];
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (existed) *existed = mutex && GetLastError() == ERROR_ALREADY_EXISTS;
  return mutex;
}
