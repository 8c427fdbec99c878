// The stand-in's two outputs: standin.log beside the executable, which the tests
// read, and the console, which a person reads.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32_util.h"  // UniqueHandle, ReadFileBytes, WriteFileBytes

const std::wstring& ExeDir();  // ends in a backslash
long long NowMs();             // the clock of the log's t= fields
std::string Utf8(const std::wstring& w);

// Appends one line to standin.log.
void Log(const std::string& line);
// Writes one line, with time and process id, to the console when there is one.
void Say(const std::string& line);
