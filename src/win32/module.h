// This program's own executable.
#pragma once

#include <string>

// Full path of this executable, any length; empty on failure.
std::wstring ModulePath();
