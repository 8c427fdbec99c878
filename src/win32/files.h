// Whole files through the wide APIs, so that any folder name works.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A file operation's outcome: true when it succeeded, else the Windows error
// of the step that failed.
struct FileResult {
  DWORD error = ERROR_SUCCESS;
  explicit operator bool() const { return error == ERROR_SUCCESS; }
};

// Creates or truncates the file and writes bytes as its whole content. Other
// processes may read it meanwhile.
FileResult WriteFileBytes(const std::wstring& path, std::string_view bytes);

// How ReplaceFileBytes went, and the Windows error behind anything but a
// replacement in one step.
struct FileReplace {
  enum How { kReplaced, kWrittenInPlace, kNotWritten } how;
  DWORD error;
};

// Replaces the file's content with bytes so that a reader meanwhile finds the
// old content or the new, never a part: writes them to path + ".kestrin-new"
// and moves that over path in one step. Where that is refused (a handle open
// on path, which Windows does not replace under it, a full disk, or no turn
// within 5 s), writes in place instead, where a reader may find a part.
// Writers of one path take turns. A writer ended between the two steps
// leaves the new file, which the next write replaces.
FileReplace ReplaceFileBytes(const std::wstring& path, std::string_view bytes);

// Adds bytes at the end of the file, creating it when missing, in one write,
// so that lines that processes append at the same time do not mix. A file it
// created for a write that failed is removed again.
FileResult AppendFileBytes(const std::wstring& path, std::string_view bytes);

// The size of the file at path; nothing for a folder or no file.
std::optional<std::uint64_t> FileSize(const std::wstring& path);

// Whether path names a file, not a folder.
inline bool IsFile(const std::wstring& path) { return FileSize(path).has_value(); }
