// Text between UTF-16 and the 8-bit encodings: the ANSI code page, which the
// A functions and the response file use, and UTF-8, which logs and reports use.
#pragma once

#include <string>
#include <string_view>

// False when the text cannot be converted at all; characters the code page
// lacks become its default character, as in any A function call.
bool ToAnsi(std::wstring_view text, std::string& out);
std::wstring FromAnsi(std::string_view text);

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// Two lower-case hex digits a byte, as the stand-in's log and the tests write bytes.
std::string ToHex(std::string_view bytes);
