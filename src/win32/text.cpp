#include "win32/text.h"

#include <windows.h>

namespace {

bool Narrow(UINT codePage, std::wstring_view text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  out.resize(static_cast<std::size_t>(needed));
  if (WideCharToMultiByte(codePage, 0, text.data(), size, out.data(), needed, nullptr, nullptr) ==
      needed)
    return true;
  out.clear();
  return false;
}

std::wstring Widen(UINT codePage, std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(codePage, 0, text.data(), size, out.data(), needed) != needed)
    return std::wstring();
  return out;
}

}  // namespace

bool ToAnsi(std::wstring_view text, std::string& out) { return Narrow(CP_ACP, text, out); }

std::wstring FromAnsi(std::string_view text) { return Widen(CP_ACP, text); }

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  Narrow(CP_UTF8, text, out);
  return out;
}

std::wstring FromUtf8(std::string_view text) { return Widen(CP_UTF8, text); }
