// Text in the ANSI code page, which the A functions and the response file use.
#pragma once

#include <string>
#include <string_view>

// False when the text cannot be converted at all; characters the code page
// lacks become its default character, as in any A function call.
bool ToAnsi(std::wstring_view text, std::string& out);

// The same into another code page, such as CP_UTF8.
bool ToCodePage(unsigned codePage, std::wstring_view text, std::string& out);
