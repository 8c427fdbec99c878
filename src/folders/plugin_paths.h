// The two folder paths that the writing routes share. RunPlugin sets them
// just before those routes; they are empty until then. A folder of their
// own, which imports nothing, lets the response, the trace and the
// sequences read them without importing the entry that sets them.
#pragma once

#include <string>

extern std::wstring PluginDir;  // the plugin's folder, ending in one backslash
extern std::wstring HostDir;    // PluginDir + "..\..\", left unnormalised
