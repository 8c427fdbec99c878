#include "folders/plugin_paths.h"

std::wstring PluginDir;
std::wstring HostDir;
