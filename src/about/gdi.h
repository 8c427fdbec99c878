// The GDI functions the About window draws with, bound from the system
// folder on first use like the other system functions not every route needs,
// so gdi32 is not a load-time import of Kestrin.exe. Unbound, each fails as
// the real one does.
#pragma once

#include <windows.h>

namespace gdi {

HFONT CreateFontIndirectW(const LOGFONTW* font);
int GetDeviceCaps(HDC dc, int index);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size);
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
COLORREF SetTextColor(HDC dc, COLORREF colour);

}  // namespace gdi
