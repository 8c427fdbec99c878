#include "support/text.h"

#include <windows.h>

#include "win32/text.h"

namespace {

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

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  ToCodePage(CP_UTF8, text, out);
  return out;
}

std::wstring FromUtf8(std::string_view text) { return Widen(CP_UTF8, text); }

std::wstring FromAnsi(std::string_view text) { return Widen(CP_ACP, text); }

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}
