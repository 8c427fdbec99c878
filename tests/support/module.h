// The folder of the test program, the stand-in or the bench, where the build
// puts the programs and files they work with.
#pragma once

#include <string>

// The folder of this executable, ending in a backslash.
std::wstring ModuleFolder();
