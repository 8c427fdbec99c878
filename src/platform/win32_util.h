// Small Win32 helpers shared by the platform layer, the About window and the
// project's own tools (the stand-in server, the tests, the benchmark).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Owns a kernel handle and closes it once.
class UniqueHandle {
public:
  explicit UniqueHandle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() {
    if (h_) CloseHandle(h_);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

private:
  HANDLE h_;
};

// Creates or truncates the file and writes bytes as its whole content. Other
// processes may read it meanwhile.
inline bool WriteFileBytes(const std::wstring& path, std::string_view bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// The file's whole content, read while others may write it; empty when it
// cannot be opened, which *exists tells apart from an empty file.
inline std::string ReadFileBytes(const std::wstring& path, bool* exists = nullptr) {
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

// Looks up an export of a system DLL by name; nullptr when either is missing.
// Loads the DLL on first use, so it is not an import of the executable.
template <class Fn>
Fn BindSystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryW(dll);
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Full path of this executable, any length.
std::wstring ModulePath();

// The text in the ANSI code page, as the A functions take it.
bool ToAnsi(const std::wstring& text, std::string& out);
