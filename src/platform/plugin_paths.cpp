#include "platform/plugin_paths.h"

std::wstring PluginDir;
std::wstring HostDir;
