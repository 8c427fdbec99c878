// The two folder paths that the writing routes share. RunPlugin sets them
// just before those routes; they are empty until then. They live in the
// platform seam, beside the host's interface, so that every reader sees them
// without importing the entry.
#pragma once

#include <string>

extern std::wstring PluginDir;  // the plugin's folder, ending in one backslash
extern std::wstring HostDir;    // PluginDir + "..\..\", left unnormalised
