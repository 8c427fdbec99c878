// Text as the tests, the stand-in and the bench read and write it: UTF-8 for
// logs and reports, the ANSI code page back to UTF-16, bytes as hex.
#pragma once

#include <string>
#include <string_view>

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
std::wstring FromAnsi(std::string_view text);

// Two lower-case hex digits a byte, as the stand-in's log and the tests write bytes.
std::string ToHex(std::string_view bytes);
