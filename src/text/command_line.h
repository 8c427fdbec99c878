// Command-line text: the argument text of a raw command line and the quoted
// command line that process start builds. Portable, so the unit tests and the
// fuzzer reach it too.
#pragma once

#include <string>
#include <string_view>

// The argument text of a raw process command line: what follows the
// program's own name and the one blank after it, untrimmed and unparsed.
std::wstring ArgumentText(std::wstring_view commandLine);

// A command line that names exe quoted, so blanks in its folder cannot make
// Windows try a shorter path, followed by one blank and the arguments.
std::wstring QuotedCommandLine(std::wstring_view exe, std::wstring_view arguments);
