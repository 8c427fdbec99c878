// A mutex named after a file or folder, so that processes that work on the
// same one meet and those on others do not.
#pragma once

#include <string>

#include "win32/handles.h"

// The mutex "Local\<kind>-<hash of the full, lower-cased path>", not owned;
// *existed tells whether another process had made it first. Empty on failure.
UniqueHandle PathMutex(const std::wstring& kind, const std::wstring& path, bool* existed = nullptr);
