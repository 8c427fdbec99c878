// Reading a file whole, as the tests, the stand-in and the bench read logs
// and pages that others may be writing.
#pragma once

#include <string>

// The file's whole content, read while others may write it; empty when it
// cannot be opened, which *exists tells apart from an empty file.
std::string ReadFileBytes(const std::wstring& path, bool* exists = nullptr);
