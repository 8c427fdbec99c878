#include "win32/path_mutex.h"

#include <cstdint>

UniqueHandle PathMutex(const std::wstring& kind, const std::wstring& path, bool* existed) {
  std::wstring full = path;
  wchar_t buffer[4096];
  const DWORD n = GetFullPathNameW(path.c_str(), 4096, buffer, nullptr);
  if (n > 0 && n < 4096) full.assign(buffer, n);
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  // A hash keeps the name within the length a name may have.
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const wchar_t c : full) hash = (hash ^ c) * 1099511628211ull;
  std::wstring name = L"Local\\" + kind + L"-";
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 15];
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (existed) *existed = mutex && GetLastError() == ERROR_ALREADY_EXISTS;
  return mutex;
}
