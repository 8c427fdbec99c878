#include "about/gdi.h"

#include "platform/win32_util.h"

namespace gdi {
namespace {

template <class Fn>
Fn Bind(const char* name) {
  return BindSystemFunction<Fn>(L"gdi32.dll", name);
}

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  static const auto fn = Bind<decltype(&::CreateFontIndirectW)>("CreateFontIndirectW");
  return fn ? fn(font) : nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  static const auto fn = Bind<decltype(&::DeleteObject)>("DeleteObject");
  return fn ? fn(object) : FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
  static const auto fn = Bind<decltype(&::GetDeviceCaps)>("GetDeviceCaps");
  return fn ? fn(dc, index) : 0;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size) {
  static const auto fn = Bind<decltype(&::GetTextExtentPoint32W)>("GetTextExtentPoint32W");
  return fn ? fn(dc, text, length, size) : FALSE;
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  static const auto fn = Bind<decltype(&::GetTextMetricsW)>("GetTextMetricsW");
  return fn ? fn(dc, metrics) : FALSE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  static const auto fn = Bind<decltype(&::SelectObject)>("SelectObject");
  return fn ? fn(dc, object) : nullptr;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  static const auto fn = Bind<decltype(&::SetBkColor)>("SetBkColor");
  return fn ? fn(dc, colour) : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode) {
  static const auto fn = Bind<decltype(&::SetBkMode)>("SetBkMode");
  return fn ? fn(dc, mode) : 0;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  static const auto fn = Bind<decltype(&::SetTextColor)>("SetTextColor");
  return fn ? fn(dc, colour) : CLR_INVALID;
}

}  // namespace gdi
