#include "win32/paths.h"

#include <windows.h>

#include "text/path_text.h"

namespace {

// Calls fill(buffer, size) as the Windows path functions want it: the length
// written, or the size needed when the buffer is too small, 0 on failure.
template <class Fill>
std::wstring Filled(Fill fill) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int tries = 0; tries < 3; ++tries) {
    const DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::wstring();
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);
  }
  return std::wstring();
}

}  // namespace

std::wstring ComparablePath(const std::wstring& path) {
  std::wstring form = WithoutPathPrefix(path);
  const std::wstring full = Filled([&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(form.c_str(), size, buffer, nullptr);
  });
  if (!full.empty()) form = full;
  // Only for a path that exists; "PROGRA~1" and "Program Files" are one folder.
  const std::wstring longForm = Filled(
      [&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(form.c_str(), buffer, size); });
  if (!longForm.empty()) form = longForm;
  if (!form.empty()) CharLowerBuffW(form.data(), static_cast<DWORD>(form.size()));
  return form;
}
