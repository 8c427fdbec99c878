// Path text: the folder of a module path, a folder with its final
// backslash, and a path without the prefixes that name a file another way.
// Portable, so the unit tests and the fuzzer reach it too.
#pragma once

#include <string>
#include <string_view>

// The folder of a module path: no final backslash, except at a drive root
// ("C:\\"), where the backslash is part of the folder's name.
std::wstring FolderOf(std::wstring_view modulePath);

// The folder with exactly one final backslash added where it has none, so
// that a file name can follow; empty stays empty.
std::wstring WithFinalBackslash(std::wstring_view folder);

// The path without a "\\?\", "\\.\" or "\??\" prefix ("\\?\UNC\srv\x" is
// "\\srv\x"): the same file in the form that the other path functions and a
// comparison understand.
std::wstring WithoutPathPrefix(std::wstring_view path);
