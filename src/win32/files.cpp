#include "win32/files.h"

#include <windows.h>

#include "win32/clock.h"
#include "win32/handles.h"
#include "win32/path_mutex.h"

namespace {

// Plainly Kestrin's, and one name only, so that the next write replaces one
// left by a run that was ended between its two steps.
constexpr wchar_t kNewFileSuffix[] = L".kestrin-new";
// A reader's open makes the move fail; a server reads for well under a
// millisecond, so a move refused this long meets a file held open.
constexpr double kMoveRetryMs = 250;
// Writers of one file share the new file's name, so they take turns. Past
// this the turn is not waited for, and the page is written in place.
constexpr DWORD kTurnWaitMs = 5000;

bool WriteAll(HANDLE file, std::string_view bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

bool MoveIntoPlace(const std::wstring& from, const std::wstring& to) {
  const double deadline = SteadyMs() + kMoveRetryMs;
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    if (SteadyMs() >= deadline) return false;
    Sleep(1);
  }
}

}  // namespace

bool ReplaceFileBytes(const std::wstring& path, std::string_view bytes) {
  const UniqueHandle turn = PathMutex(L"KestrinWrite", path);
  const DWORD waited = turn ? WaitForSingleObject(turn.get(), kTurnWaitMs) : WAIT_FAILED;
  // An abandoned turn is ours too: its writer was ended, and a new file it
  // left is replaced below.
  const bool ours = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  bool replaced = false;
  if (ours) {
    const std::wstring fresh = path + kNewFileSuffix;
    replaced = WriteFileBytes(fresh, bytes) && MoveIntoPlace(fresh, path);
    if (!replaced) DeleteFileW(fresh.c_str());
  }
  const bool written = replaced || WriteFileBytes(path, bytes);
  if (ours) ReleaseMutex(turn.get());
  return written;
}

bool WriteFileBytes(const std::wstring& path, std::string_view bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && WriteAll(file.get(), bytes);
}

bool AppendFileBytes(const std::wstring& path, std::string_view bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && WriteAll(file.get(), bytes);
}

std::string ReadFileBytes(const std::wstring& path, bool* exists) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (exists) *exists = static_cast<bool>(file);
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (file && ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), size);
    if (n == 0) return std::wstring();
    if (n < size) {
      path.resize(n);
      return path;
    }
    // A path of MAX_PATH or more, which neither Wine nor Windows without long
    // paths starts a program from (ERROR_INVALID_NAME).
    path.resize(path.size() * 2);
  }
}

std::wstring ModuleFolder() {
  const std::wstring path = ModulePath();
  return path.substr(0, path.rfind(L'\\') + 1);
}
