// The two folder paths that the writing routes share. Set by RunPlugin just
// before those routes; empty until then.
#pragma once

#include <string>

extern std::wstring PluginDir;  // the plugin's folder, ending in one backslash
extern std::wstring HostDir;    // PluginDir + "..\..\", left unnormalised
