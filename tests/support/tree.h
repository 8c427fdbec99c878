#pragma once

#include <string>

// Deletes a folder (with or without a final backslash) and all below it, as
// far as it can. A link to a folder is removed, never followed.
void DeleteTree(const std::wstring& folder);
