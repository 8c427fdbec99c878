#include "text/path_text.h"

namespace {

bool StartsWith(std::wstring_view text, std::wstring_view prefix, bool ignoreCase = false) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    wchar_t a = text[i], b = prefix[i];
    if (ignoreCase && a >= L'a' && a <= L'z') a = static_cast<wchar_t>(a - L'a' + L'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::wstring FolderOf(std::wstring_view modulePath) {
  const std::size_t slash = modulePath.rfind(L'\\');
  if (slash == std::wstring_view::npos) return std::wstring();
  const bool atRoot = slash > 0 && modulePath[slash - 1] == L':';
  return std::wstring(modulePath.substr(0, atRoot ? slash + 1 : slash));
}

std::wstring WithFinalBackslash(std::wstring_view folder) {
  std::wstring withSlash(folder);
  if (!withSlash.empty() && withSlash.back() != L'\\') withSlash += L'\\';
  return withSlash;
}

std::wstring WithoutPathPrefix(std::wstring_view path) {
  for (const std::wstring_view prefix : {L"\\\\?\\", L"\\\\.\\", L"\\??\\"}) {
    if (!StartsWith(path, prefix)) continue;
    const std::wstring_view rest = path.substr(prefix.size());
    if (StartsWith(rest, L"UNC\\", true)) return L"\\\\" + std::wstring(rest.substr(4));
    return std::wstring(rest);
  }
  return std::wstring(path);
}
