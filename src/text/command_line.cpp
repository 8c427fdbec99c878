#include "text/command_line.h"

std::wstring ArgumentText(std::wstring_view commandLine) {
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    // A quoted program name runs to the closing quote, blanks included.
    const std::size_t close = commandLine.find(L'"', 1);
    i = close == std::wstring_view::npos ? commandLine.size() : close + 1;
  } else {
    while (i < commandLine.size() && commandLine[i] != L' ' && commandLine[i] != L'\t') ++i;
  }
  if (i < commandLine.size() && (commandLine[i] == L' ' || commandLine[i] == L'\t')) ++i;
  return std::wstring(commandLine.substr(i));
}

std::wstring QuotedCommandLine(std::wstring_view exe, std::wstring_view arguments) {
  std::wstring line;
  line.reserve(exe.size() + arguments.size() + 3);
  line += L'"';
  line += exe;
  line += L"\" ";
  line += arguments;
  return line;
}
