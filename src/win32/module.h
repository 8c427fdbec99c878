// This program's own executable and folder.
#pragma once

#include <string>

// Full path of this executable, any length; empty on failure.
std::wstring ModulePath();

// The folder of this executable, ending in a backslash.
std::wstring ModuleFolder();
