// A mutex named after a file or folder, so that processes that work on the
// same one meet and those on others do not.
#pragma once

#include <string>

#include "win32/handles.h"

// The mutex "Local\<kind>-<hash of the full, lower-cased path>", not owned;
// *existed tells whether another process had made it first. Empty on failure.
UniqueHandle PathMutex(const std::wstring& kind, const std::wstring& path, bool* existed = nullptr);

// The turn that writers of one file take one at a time, waited for at most
// waitMs and given back at the end of the scope.
class FileTurn {
public:
  FileTurn(const std::wstring& path, DWORD waitMs)
      : mutex_(PathMutex(L"KestrinWrite", path)), owner_(mutex_.get(), waitMs) {}
  ~FileTurn() = default;  // gives the turn back
  FileTurn(const FileTurn&) = delete;
  FileTurn& operator=(const FileTurn&) = delete;
  bool taken() const { return owner_.owned(); }
  DWORD error() const { return owner_.error(); }  // why not taken

private:
  UniqueHandle mutex_;  // before owner_, so that it is closed after the release
  OwnedMutex owner_;
};
