#include "support/module.h"

#include "text/path_text.h"
#include "win32/module.h"

std::wstring ModuleFolder() { return WithFinalBackslash(FolderOf(ModulePath())); }
