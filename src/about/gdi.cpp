#include "about/gdi.h"

#include "win32/system_functions.h"

namespace gdi {

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  const auto fn = SYSTEM_FUNCTION(CreateFontIndirectW);
  return fn ? fn(font) : nullptr;
}

int GetDeviceCaps(HDC dc, int index) {
  const auto fn = SYSTEM_FUNCTION(GetDeviceCaps);
  return fn ? fn(dc, index) : 0;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size) {
  const auto fn = SYSTEM_FUNCTION(GetTextExtentPoint32W);
  return fn ? fn(dc, text, length, size) : FALSE;
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  const auto fn = SYSTEM_FUNCTION(GetTextMetricsW);
  return fn ? fn(dc, metrics) : FALSE;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  const auto fn = SYSTEM_FUNCTION(SetBkColor);
  return fn ? fn(dc, colour) : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode) {
  const auto fn = SYSTEM_FUNCTION(SetBkMode);
  return fn ? fn(dc, mode) : 0;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  const auto fn = SYSTEM_FUNCTION(SetTextColor);
  return fn ? fn(dc, colour) : CLR_INVALID;
}

}  // namespace gdi
