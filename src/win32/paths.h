// One form for paths that may name the same file in different ways.
#pragma once

#include <string>

// The path full (no "." or ".." steps, relative to the current folder),
// without a "\\?\" or device prefix, with long names for the parts that
// exist, in lower case: two paths name the same file when their forms are
// equal. Other ways to one file, such as a link or another drive letter for
// the same folder, keep their own forms.
std::wstring ComparablePath(const std::wstring& path);
