#include <windows.h>

#include "about/form_about.h"
#include "entry/run_plugin.h"
#include "win32/system_functions.h"
#include "win32/win32_platform.h"

// The request text is read from GetCommandLineW: lpCmdLine drops leading
// blanks, which are part of a request.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything can load a DLL, the system's own loads included.
  LimitDllSearchToSystemFolder();
  Win32Platform os(ShowFormAbout);
  RunPlugin(os);
  RunAboutMessageLoop();
  return 0;
}
