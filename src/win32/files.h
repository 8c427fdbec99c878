// Whole files, folders and this program's own path, through the wide APIs so
// that any folder name works.
#pragma once

#include <string>
#include <string_view>

// Creates or truncates the file and writes bytes as its whole content. Other
// processes may read it meanwhile.
bool WriteFileBytes(const std::wstring& path, std::string_view bytes);

// Replaces the file's content with bytes so that a reader meanwhile finds the
// old content or the new, never a part: writes them to path + ".kestrin-new"
// and moves that over path in one step. Where the move stays refused (a
// handle open on path, which Windows does not replace under it), writes in
// place instead. Writers of one path take turns; the new file never stays.
bool ReplaceFileBytes(const std::wstring& path, std::string_view bytes);

// Adds bytes at the end of the file, creating it when missing, in one write,
// so lines that processes append at the same time do not mix.
bool AppendFileBytes(const std::wstring& path, std::string_view bytes);

// The file's whole content, read while others may write it; empty when it
// cannot be opened, which *exists tells apart from an empty file.
std::string ReadFileBytes(const std::wstring& path, bool* exists = nullptr);

// Whether path names a file, not a folder.
bool IsFile(const std::wstring& path);

// Deletes a folder (with or without a final backslash) and all below it, as
// far as it can.
void DeleteTree(const std::wstring& folder);

// Full path of this executable, any length; empty on failure.
std::wstring ModulePath();

// The folder of this executable, ending in a backslash.
std::wstring ModuleFolder();
