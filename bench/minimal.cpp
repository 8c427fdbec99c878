// The floor the panel route is held against: what that route cannot avoid,
// done as plainly as Windows allows. It looks up the host's two windows,
// writes a fixed text of the panel's size to a file beside itself and ends
// itself. Static, GUI subsystem, like Kestrin.exe.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  FindWindowA(nullptr, "Ardentel");
  FindWindowA(nullptr, "Ardentel - NT Service");

  char path[MAX_PATH + 16] = "";
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  while (n > 0 && path[n - 1] != '\\') --n;
  lstrcpyA(path + n, "include.aqx");
  static char text[1488];  // the panel fragment's length plus CR LF
  for (char& c : text) c = 'x';
  text[sizeof text - 2] = '\r';
  text[sizeof text - 1] = '\n';
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written;
  WriteFile(file, text, sizeof text, &written, nullptr);
  CloseHandle(file);
  ExitProcess(0);
}
