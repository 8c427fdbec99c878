#include "support/tree.h"

#include <windows.h>

#include "text/path_text.h"
#include "win32/handles.h"

void DeleteTree(const std::wstring& folder) {
  const std::wstring dir = WithFinalBackslash(folder);
  if (dir.empty()) return;
  WIN32_FIND_DATAW found;
  const UniqueFindHandle find(FindFirstFileW((dir + L"*").c_str(), &found));
  if (find) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + name;
      // A link to a folder is removed, never followed.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        DeleteTree(path);
      } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(path.c_str());
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find.get(), &found));
  }
  RemoveDirectoryW(dir.c_str());
}
