#include "win32/files.h"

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

FileResult WriteAll(HANDLE file, std::string_view bytes) {
  DWORD written = 0;
  if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    return {GetLastError()};
  return {written == bytes.size() ? DWORD{ERROR_SUCCESS} : DWORD{ERROR_WRITE_FAULT}};
}

// Retried while a reader holds the target open.
FileResult MoveIntoPlace(const std::wstring& from, const std::wstring& to) {
  const double deadline = SteadyMs() + kMoveRetryMs;
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return {error};
    if (SteadyMs() >= deadline) return {error};
    Sleep(1);
  }
}

// The new file, moved over path. When that fails, the new file goes and the
// failed step's error stays.
FileResult ReplaceInOneStep(const std::wstring& path, std::string_view bytes) {
  const std::wstring fresh = path + kNewFileSuffix;
  FileResult result = WriteFileBytes(fresh, bytes);
  if (result) result = MoveIntoPlace(fresh, path);
  if (!result) DeleteFileW(fresh.c_str());
  return result;
}

}  // namespace

FileReplace ReplaceFileBytes(const std::wstring& path, std::string_view bytes) {
  const FileTurn turn(path, kTurnWaitMs);
  const FileResult oneStep =
      turn.taken() ? ReplaceInOneStep(path, bytes) : FileResult{turn.error()};
  if (oneStep) return {FileReplace::kReplaced, ERROR_SUCCESS};
  const FileResult inPlace = WriteFileBytes(path, bytes);
  if (inPlace) return {FileReplace::kWrittenInPlace, oneStep.error};
  return {FileReplace::kNotWritten, inPlace.error};
}

FileResult WriteFileBytes(const std::wstring& path, std::string_view bytes) {
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file ? WriteAll(file.get(), bytes) : FileResult{GetLastError()};
}

FileResult AppendFileBytes(const std::wstring& path, std::string_view bytes) {
  FileResult result;
  bool created = false;
  {
    const UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {GetLastError()};
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    result = WriteAll(file.get(), bytes);
  }
  // A failed write leaves no empty file of its own behind.
  if (!result && created) DeleteFileW(path.c_str());
  return result;
}

std::optional<std::uint64_t> FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}
