#include "platform/module1.h"

std::wstring PluginDir;
std::wstring HostDir;
