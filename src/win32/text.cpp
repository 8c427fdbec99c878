#include "win32/text.h"

#include <windows.h>

bool ToCodePage(unsigned codePage, std::wstring_view text, std::string& out) {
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

bool ToAnsi(std::wstring_view text, std::string& out) { return ToCodePage(CP_ACP, text, out); }
